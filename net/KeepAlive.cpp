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
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !running_; });
        if (!running_)
            break;
        if (Clock::now() - last < std::chrono::milliseconds(1000))
            continue;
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
