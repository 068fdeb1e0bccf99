#pragma once

#include "core/Thread.h"
#include "net/PingedLink.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvant {

// Pings the link once a second while the keep-alive count is above 0, and shuts the link down
// when more pings than that count went unanswered (with 3, about four seconds after the last
// message). Owned, started and joined by the link thread; messageReceived from the link thread.
class KeepAlive : public Thread {
public:
    explicit KeepAlive(PingedLink& link) : link_(link) {}
    ~KeepAlive() override;

    void start() { startThread(); }
    void stop();
    void messageReceived() { missed_ = 0; }

protected:
    void run() override;

private:
    PingedLink& link_;
    std::atomic<bool> running_{true};
    std::atomic<int> missed_{0};
    std::mutex wakeLock_;
    std::condition_variable wake_;
};

} // namespace orvant
