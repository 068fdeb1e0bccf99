/*
 * Waits out each period on a condition variable that stop() can wake early, and holds lock_ except
 * during tick().
 */
#include "midi/Timer.h"

namespace orvant {

Timer::~Timer() {
    stop();
}

void Timer::start(std::chrono::milliseconds period) {
    stop();
    {
        std::lock_guard guard(lock_);
        period_ = period;
        stopped_ = false;
    }
    startThread();
}

void Timer::stop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    wake_.notify_all();
    join();
}

void Timer::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        // Counted from the end of the last tick: a 1000 ms period and a 30 ms tick give starts
        // about 1030 ms apart.
        auto due = std::chrono::steady_clock::now() + period_;
        if (wake_.wait_until(guard, due, [this] { return stopped_; }))
            return;
        guard.unlock();
        proc_.tick();
        guard.lock();
    }
}

} // namespace orvant
