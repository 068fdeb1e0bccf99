#pragma once

#include "core/Thread.h"
#include "net/ContentLengthCheck.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <string>

namespace orvant {

class HTTPTaskHost;

// One transfer on its own worker thread, with one libcurl easy handle. The worker enters the
// task into its connection's map under its kernel thread id before start() returns that id,
// and leaves the map when it is done; the connection then joins and deletes it.
class HTTPTask : public Thread {
public:
    HTTPTask(HTTPTaskHost& connection, std::string url, std::string file);
    ~HTTPTask() override;

    // Starts the worker and returns the transfer id.
    std::uint32_t start();
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }
    bool done() const { return done_; }
    // For the transfer's libcurl callbacks.
    void reportProgress(std::int64_t total, std::int64_t done);

    // http and https only: other schemes fail before any network access.
    static bool schemeAllowed(const std::string& url);

    static constexpr std::size_t kBufferSize = 65536;

protected:
    void run() final;
    // The transfer itself; reports through the connection's delegate.
    virtual void transfer() = 0;

    // Sets what every transfer shares on an easy handle: agent, time-outs, protocols, TLS
    // checks, the stop and stall watch, and the refusal of a response whose Content-Length
    // headers disagree (the transfer then ends with an error).
    void configure(void* curl);
    // Reports error(id, URL) once and marks the task stopped.
    void fail();
    void reportCompleted(const std::string& path);

    HTTPTaskHost& connection_;
    const std::string url_;
    std::string file_;
    std::uint32_t id_ = 0;

private:
    static int watch(void* self, std::int64_t, std::int64_t downloaded, std::int64_t,
                     std::int64_t uploaded);
    static std::size_t header(char* line, std::size_t, std::size_t size, void* self);

    std::atomic<bool> stopped_{false};
    std::atomic<bool> done_{false};
    std::promise<std::uint32_t> started_;
    ContentLengthCheck lengths_;
    std::int64_t lastMoved_ = -1;
    std::int64_t lastMoveTime_ = 0;
};

} // namespace orvant
