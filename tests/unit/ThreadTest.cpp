/*
 * Runs a counting Thread subclass through both lifetimes: joined by its owner, or started with
 * auto-delete, where the object is gone after its run and only counters outside it can be read.
 */
#include "core/Thread.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orvant;

namespace {

std::atomic<int> alive{0};

class Worker : public Thread {
public:
    explicit Worker(std::atomic<int>& runs) : runs_(runs) { ++alive; }
    ~Worker() override {
        ++destroyed;
        --alive;
    }
    void start(bool autoDelete) { startThread(autoDelete); }
    static inline std::atomic<int> destroyed{0};

protected:
    void run() override { ++runs_; }

private:
    std::atomic<int>& runs_;
};

} // namespace

TEST(Thread, OwnedThreadRunsAndIsJoinedByItsOwner) {
    std::atomic<int> runs{0};
    Worker w(runs);
    w.start(false);
    EXPECT_TRUE(w.joinable());
    w.join();
    EXPECT_FALSE(w.joinable());
    EXPECT_EQ(runs, 1);
}

TEST(Thread, AutoDeleteThreadDeletesItsObjectWhenRunEnds) {
    std::atomic<int> runs{0};
    // The count is static and the other test's Worker adds to it too, so only the difference is
    // compared.
    int before = Worker::destroyed;
    for (int i = 0; i < 50; ++i)
        (new Worker(runs))->start(true);
    // The deadline turns a deletion that never happens into a failed check instead of a hang.
    auto end = std::chrono::steady_clock::now() + orvant::test::scaled(std::chrono::seconds(10));
    while (Worker::destroyed - before < 50 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 50);
    EXPECT_EQ(Worker::destroyed - before, 50);
}
