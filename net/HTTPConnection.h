#pragma once

#include "core/ThreadOwner.h"
#include "net/HTTPConnectionDelegate.h"
#include "net/HTTPTaskHost.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvant {

class HTTPTask;

// The HTTP transfers of one registry, each on a worker thread of its own, by transfer id (the
// worker's kernel thread id). The connection owns the tasks and joins their threads; its
// destruction stops every transfer and waits for them, which the time-outs bound.
//
// Threads: download, upload, cancel and destruction on the render thread; tasks enter and
// leave the map from their workers, under the one mutex.
class HTTPConnection : public HTTPTaskHost {
public:
    HTTPConnection() : HTTPConnection(Limits{}) {}
    explicit HTTPConnection(Limits limits);
    virtual ~HTTPConnection();
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Results go nowhere while there is no delegate.
    void setDelegate(HTTPConnectionDelegate* delegate) { delegate_ = delegate; }
    HTTPConnectionDelegate* delegate() const override { return delegate_; }
    const Limits& limits() const override { return limits_; }

    // The transfer id, or -1 (nothing reported) without a URL, or for an upload without a
    // file. An empty path downloads into the temporary folder.
    std::int64_t download(const std::string& url, const std::string& path);
    std::int64_t upload(const std::string& url, const std::string& path);
    // Stops a running transfer without any report; unknown ids are ignored.
    void cancel(std::uint32_t id);

    // For tasks, on their worker threads.
    void enter(std::uint32_t id, HTTPTask* task) override;
    void leave(std::uint32_t id) override;

private:
    std::int64_t start(std::unique_ptr<HTTPTask> task);
    void reap();

    Limits limits_;
    std::atomic<HTTPConnectionDelegate*> delegate_{nullptr};
    std::mutex mutex_;
    std::map<std::uint32_t, HTTPTask*> tasks_;
    std::list<std::unique_ptr<HTTPTask>> owned_;
    [[no_unique_address]] ThreadOwner renderThread_;
};

} // namespace orvant
