// Waits counted in a JACK server's cycles: they stretch with a server that runs late, and end
// when it runs none.
#include "midi/JackServerClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orvant;
using namespace std::chrono_literals;

namespace {

// Ticks the clock every `period` until it ends, as a late server's process thread would.
class LateServer {
public:
    LateServer(JackServerClock& clock, std::chrono::milliseconds period)
        : thread_([&clock, period, this] {
              while (!stop_) {
                  std::this_thread::sleep_for(period);
                  clock.tick();
              }
          }) {}
    ~LateServer() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(JackServerClock, CyclesInATimeFollowThePeriodAndRate) {
    JackServerClock clock;
    struct Case {
        std::uint32_t frames, rate;
        std::chrono::milliseconds time;
        std::uint64_t cycles;
    };
    for (const Case& c : {Case{128, 48000, 2000ms, 750}, Case{1024, 44100, 2000ms, 86},
                          Case{128, 48000, 0ms, 1}, Case{8192, 8000, 100ms, 1}}) {
        clock.setPeriod(c.frames, c.rate);
        EXPECT_EQ(clock.cyclesIn(c.time), c.cycles) << c.frames << "@" << c.rate;
    }
    // A new period alone keeps the rate.
    clock.setPeriod(128, 48000);
    clock.setPeriod(256);
    EXPECT_EQ(clock.cyclesIn(2000ms), 375u);
}

TEST(JackServerClock, AWaitLastsItsCyclesHoweverLateTheyCome) {
    JackServerClock clock;
    // 10 ms of server time are 10 cycles of 48 frames at 48 kHz; a server that runs one
    // every 20 ms makes that 200 ms or more of wall time.
    clock.setPeriod(48, 48000);
    LateServer late(clock, 20ms);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t from = clock.cycles();
    EXPECT_FALSE(clock.waitFor([] { return false; }, 10ms));
    EXPECT_GE(clock.cycles() - from, 10u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(JackServerClock, AWaitEndsWhenItsConditionHoldsOrTheServerRunsNoCycle) {
    JackServerClock clock(100ms);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        done = true;
    });
    // No cycle runs, but the condition comes true first.
    EXPECT_TRUE(clock.waitUntil([&] { return done.load(); }, UINT64_MAX));
    setter.join();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clock.waitUntil([] { return false; }, UINT64_MAX));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}
