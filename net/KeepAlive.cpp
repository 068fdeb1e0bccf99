#include "net/KeepAlive.h"

#include <chrono>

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
        int count = link_.pingLimit();
        if (link_.linkUp() && count > 0) {
            lock.unlock();
            link_.ping();
            lock.lock();
            if (++missed_ > count) {
                link_.dropLink();
                break;
            }
        }
        last = Clock::now();
    }
}

} // namespace orvant
