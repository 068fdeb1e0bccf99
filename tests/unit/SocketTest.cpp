/*
 * Checks client and listening sockets against each other over the loopback interface. Servers
 * listen on port 0, so the system picks a free port and the client asks the server which one it
 * got. The cases cover address parsing, whole transfers, and what a socket reports after it has
 * closed or failed.
 */
#include "net/Socket.h"
#include "net/ServerSocket.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvant;

namespace {

// In network byte order, the form in which addresses are passed to and returned by the sockets
// here.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

} // namespace

TEST(Socket, AddressesAreReadAsStrictDottedIPv4) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"127.0.0.1", true},   {"0.0.0.0", true}, {"255.255.255.255", true},
        {"1", false},          {"127.1", false},  {"0x7f.0.0.1", false},
        {"256.0.0.1", false},  {"", false},       {"com3", false},
        {"127.0.0.1 ", false}, {"::1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Socket::parseAddress(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(Socket::parseAddress("127.0.0.1"), kLoopback);
}

TEST(Socket, ConnectsReceivesExactlyAndSendsAll) {
    ServerSocket server;
    ASSERT_TRUE(server.listen(0, kLoopback));
    ASSERT_NE(server.port(), 0);

    Socket client;
    ASSERT_TRUE(client.timedConnect(kLoopback, server.port(), 2000));
    EXPECT_EQ(client.port(), server.port());
    EXPECT_EQ(client.address(), kLoopback);
    Socket peer(server.accept());
    ASSERT_GE(peer.socket(), 0);

    // Sent in dribbles, received as one exact read.
    std::thread writer([&] {
        // Eight sends of one byte, 2 ms apart, so the reader has to gather its 8 bytes from
        // several arrivals.
        for (char c : std::string("abcdefgh")) {
            ASSERT_EQ(peer.sendAll(&c, 1), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        peer.close();
    });
    char got[8] = {};
    EXPECT_EQ(client.receiveExact(got, 8), 8);
    EXPECT_EQ(std::string(got, 8), "abcdefgh");
    // Joined before the next read, so the peer's close has been made by then.
    writer.join();
    // The peer has closed: whatever is left, then 0.
    EXPECT_EQ(client.receiveExact(got, 4), 0);

    client.close();
    EXPECT_EQ(client.socket(), -1);
    EXPECT_EQ(client.port(), 0);
    EXPECT_EQ(client.address(), 0u);
}

TEST(Socket, ConnectToAClosedPortFailsAndKeepsNoAddress) {
    ServerSocket server;
    ASSERT_TRUE(server.listen(0, kLoopback));
    // A port that was just in use and then given up: nothing listens there, so the connection is
    // refused.
    std::uint16_t port = server.port();
    server.close();
    Socket client;
    EXPECT_FALSE(client.timedConnect(kLoopback, port, 2000));
    EXPECT_EQ(client.port(), 0);
    EXPECT_EQ(client.address(), 0u);
}

TEST(Socket, SendToAPeerThatStopsReadingGivesUpAfterTheStallLimit) {
    ServerSocket server;
    ASSERT_TRUE(server.listen(0, kLoopback));
    Socket client;
    ASSERT_TRUE(client.timedConnect(kLoopback, server.port(), 2000));
    Socket peer(server.accept());
    // 64 MiB is far more than the socket buffers are expected to take, so sending has to stall on
    // a peer that stays open but never reads. The result is then -1, not the count of bytes that
    // did go out.
    std::string big(64 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.sendAll(big.data(), big.size(), 200), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              orvant::test::scaled(std::chrono::seconds(5)));
}

TEST(ServerSocket, ListenTwiceOnOnePortFailsAndHoldsNothing) {
    ServerSocket first, second;
    ASSERT_TRUE(first.listen(0, kLoopback));
    // A failed listen must not leave a half-made socket behind, nor the port it was asked for.
    EXPECT_FALSE(second.listen(first.port(), kLoopback));
    EXPECT_EQ(second.socket(), -1);
    EXPECT_EQ(second.port(), 0);
}
