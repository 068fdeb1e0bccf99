#include "BridgeHarness.h"
#include "EchoServer.h"
#include "PageEvents.h"

#include "net/ServerSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;

using Event = std::vector<std::string>;

TEST(Tcpip, APageExchangesBytesAndFdsAreTakenAgain) {
    BridgeHarness h;
    EchoServer echo;
    std::string port = std::to_string(echo.port());
    EXPECT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "0");
    EXPECT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "1");
    EXPECT_EQ(h.eval("$$tcpip.write(1, '48656c6c6f')"), "undefined");
    auto events = pageEvents(h, "tcpip", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"tcpip", "read", "1", "48656C6C6F"}));

    EXPECT_EQ(h.eval("$$tcpip.close(0)"), "undefined");
    events = pageEvents(h, "tcpip", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"tcpip", "closed", "0"}));
    EXPECT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "0");
}

// The page tells connections apart by fd alone: a number given again while the old
// connection's last events wait in the queue would hand them, and its "closed", to the new one.
TEST(Tcpip, AnFdIsNotGivenAgainBeforeThePageHasTakenItsClosed) {
    BridgeHarness h;
    EchoServer echo;
    std::string port = std::to_string(echo.port());
    h.eval("$$app.startevent(true)");
    EXPECT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "0");
    h.eval("$$tcpip.write(0, '6F6C64')");
    auto events = pageEvents(h, "tcpip", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"tcpip", "read", "0", "6F6C64"}));
    // The queue is drained, so the next event marks a delivery pending: that is the "closed",
    // which the page has not taken.
    ASSERT_FALSE(h.queue().deliveryPending());
    h.eval("$$tcpip.close(0)");
    ASSERT_TRUE(h.pumpUntil([&] { return h.queue().deliveryPending(); }));
    EXPECT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "1");
    h.eval("$$tcpip.write(1, '6E6577')");
    events = pageEvents(h, "tcpip", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Event{"tcpip", "closed", "0"}));
    EXPECT_EQ(events[1], (Event{"tcpip", "read", "1", "6E6577"}));
    // Taken: 0 is the lowest free number again.
    EXPECT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "0");
}

TEST(Tcpip, RefusedAddressesAndUnknownFdsDoNothing) {
    BridgeHarness h;
    for (const char* address : {"com3", "127.1", "1", "COM0", "host.invalid"})
        EXPECT_EQ(h.eval(std::string("$$tcpip.connect('") + address + "', 7)"), "-1") << address;
    EXPECT_EQ(h.eval("$$tcpip.close(-1)"), "undefined");
    EXPECT_EQ(h.eval("$$tcpip.close(3)"), "undefined");
    EXPECT_EQ(h.eval("$$tcpip.write(3, '00')"), "undefined");
    EXPECT_TRUE(pageEvents(h, "tcpip", 1, std::chrono::milliseconds(200)).empty());
}

TEST(Tcpip, APeerThatClosesGivesClosed) {
    BridgeHarness h;
    ServerSocket server;
    ASSERT_TRUE(server.listen(0, htonl(INADDR_LOOPBACK)));
    EXPECT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + std::to_string(server.port()) + ")"), "0");
    ::close(server.accept());
    auto events = pageEvents(h, "tcpip", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"tcpip", "closed", "0"}));
}
