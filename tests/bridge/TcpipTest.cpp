#include "BridgeHarness.h"
#include "EchoServer.h"
#include "PageEvents.h"

#include "net/ServerSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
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
// connection's last events wait in the queue would hand its data and its "closed" to the new,
// still open connection.
TEST(Tcpip, AnFdIsNotGivenAgainBeforeThePageHasTakenItsClosed) {
    BridgeHarness h;
    ServerSocket server;
    ASSERT_TRUE(server.listen(0, htonl(INADDR_LOOPBACK)));
    const std::string connect =
        "$$tcpip.connect('127.0.0.1', " + std::to_string(server.port()) + ")";
    EXPECT_EQ(h.eval(connect), "0");
    int peer = server.accept();
    ASSERT_GE(peer, 0);
    // The peer's last bytes and its end: the reader reports both, then closes its socket while
    // it holds the client table, which the next connect waits for.
    ASSERT_EQ(::send(peer, "old", 3, 0), 3);
    ::shutdown(peer, SHUT_WR);
    pollfd end{peer, POLLIN, 0};
    char byte;
    ASSERT_EQ(::poll(&end, 1, 10000), 1);
    ASSERT_EQ(::recv(peer, &byte, 1, 0), 0);
    ::close(peer);

    EXPECT_EQ(h.eval(connect), "1");
    int second = server.accept();
    auto events = pageEvents(h, "tcpip", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Event{"tcpip", "read", "0", "6F6C64"}));
    EXPECT_EQ(events[1], (Event{"tcpip", "closed", "0"}));
    // Taken: 0 is the lowest free number again, and 1 is still open.
    EXPECT_EQ(h.eval(connect), "0");
    int third = server.accept();
    ASSERT_EQ(::send(second, "new", 3, 0), 3);
    events = pageEvents(h, "tcpip", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"tcpip", "read", "1", "6E6577"}));
    ::close(second);
    ::close(third);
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
