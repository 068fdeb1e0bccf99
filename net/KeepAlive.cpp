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
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !running_; });
        if (!running_)
            break;
        if (Clock::now() - last < std::chrono::milliseconds(1000))
            continue;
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
