#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace orvant {

// A JACK server's own time as one of its clients sees it: the process cycles the client has run.
// A limit counted in cycles stretches with a server that a busy machine runs late, so that a
// starved server is given the cycles a close or a connection needs; a server that runs no cycle
// at all for the stall limit has stopped, and every wait ends.
class JackServerClock {
public:
    // Longer than a live server goes without a cycle: in synchronous mode jackd waits ten client
    // timeouts (5 s by default) for a late client before it runs the next cycle without it.
    static constexpr std::chrono::milliseconds kStalled{8000};

    explicit JackServerClock(std::chrono::milliseconds stalled = kStalled) : stalled_(stalled) {}

    // From the process thread, once per cycle: lock-free.
    void tick() { cycles_.fetch_add(1, std::memory_order_release); }
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }

    // The server's period in frames and its rate; any thread. Zero leaves a value as it was.
    void setPeriod(std::uint32_t frames, std::uint32_t rate = 0);
    // The cycles that make `time` at that period (at least one).
    std::uint64_t cyclesIn(std::chrono::milliseconds time) const;

    // Waits until done(), until `cycles()` reaches `until`, or until no cycle has run for the
    // stall limit; returns done() as it is at the end.
    bool waitUntil(const std::function<bool()>& done, std::uint64_t until) const;
    // The same for `time` of the server's time from now.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds time) const {
        return waitUntil(done, cycles() + cyclesIn(time));
    }

private:
    std::atomic<std::uint64_t> cycles_{0};
    // A period of 1,024 frames at 48 kHz until the server's is known.
    std::atomic<std::uint32_t> frames_{1024};
    std::atomic<std::uint32_t> rate_{48000};
    std::chrono::milliseconds stalled_;
};

} // namespace orvant
