#include "net/KeepAlive.h"

#include "net/VorloNetClient.h"

#include <chrono>
#include <cstdint>

namespace orvant {

KeepAlive::~KeepAlive() {
    stop();
    join();
}

void KeepAlive::stop() {
    {
        std::lock_guard guard(wakeLock_);
        running_ = false;
    }
    wake_.notify_all();
}

void KeepAlive::run() {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    std::unique_lock lock(wakeLock_);
    while (running_) {
        // Asleep until the next ping is due: a link at rest wakes once a second, not ten times.
        if (wake_.wait_until(lock, last + std::chrono::milliseconds(1000),
                             [this] { return !running_; }))
            break;
        int count = client_.keepAliveCount();
        if (client_.isConnected() && count > 0) {
            static constexpr std::uint8_t ping[4] = {0, 0, 0, 0};
            lock.unlock();
            client_.sendMessage(ping, sizeof ping);
            lock.lock();
            if (++missed_ > count) {
                std::lock_guard guard(client_.linkLock_);
                client_.shutdownLinkLocked();
                break;
            }
        }
        last = Clock::now();
    }
}

} // namespace orvant
