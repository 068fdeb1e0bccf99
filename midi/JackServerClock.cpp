/*
 * Converts wall time into process cycles and waits by counting them, polling once a millisecond,
 * with the steady clock used only to notice that the count stands still.
 */
#include "midi/JackServerClock.h"

#include <thread>

namespace orvant {

void JackServerClock::setPeriod(std::uint32_t frames, std::uint32_t rate) {
    if (frames > 0)
        frames_ = frames;
    if (rate > 0)
        rate_ = rate;
}

std::uint64_t JackServerClock::cyclesIn(std::chrono::milliseconds time) const {
    const auto count = static_cast<std::uint64_t>(time.count() > 0 ? time.count() : 0);
    // Multiplying before dividing keeps the precision: 500 ms at 48000 Hz is 24000 frames, which
    // at 1024 a period gives 23 cycles.
    const std::uint64_t cycles = count * rate_.load() / 1000 / frames_.load();
    return cycles > 0 ? cycles : 1;
}

bool JackServerClock::waitUntil(const std::function<bool()>& done, std::uint64_t until) const {
    std::uint64_t seen = cycles();
    auto lastCycle = std::chrono::steady_clock::now();
    while (!done()) {
        const std::uint64_t now = cycles();
        if (now >= until)
            return done();
        const auto wall = std::chrono::steady_clock::now();
        if (now != seen) {
            seen = now;
            lastCycle = wall;
        } else if (wall - lastCycle > stalled_) {
            // Asked once more, because the condition may have come true since the loop tested it.
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace orvant
