#include "core/ThreadOwner.h"
#include "net/TCPIPClientTable.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvant;

TEST(ThreadOwner, TheThreadThatMadeThePartMayCallIt) {
    TCPIPClientTable table;
    table.close(7); // an unknown fd: ignored
    table.shutdown();
}

#ifndef NDEBUG
// Debug builds only: release builds compile the check away.
TEST(ThreadOwnerDeathTest, ARenderThreadMethodCalledFromAnotherThreadStopsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TCPIPClientTable table;
            std::thread([&] { table.close(7); }).join();
        },
        "TCPIPClientTable::close.*called off its owning thread");
}
#endif
