/*
 * Checks the table that gives TCP and serial connections small numbers as fds and reports their
 * bytes and their end to a delegate. The delegates here write into a Reports object under its lock
 * and signal a condition, so a test acts on the table and then waits for the report it expects.
 * The peers are an echo server, a bare listening socket that can close or stop reading, and a
 * pseudo-terminal for the serial line.
 */
#include "net/TCPIPClientTable.h"
#include "net/ServerSocket.h"

#include "EchoServer.h"

#include "ThreadState.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <pty.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvant;
using namespace std::chrono_literals;

namespace {

// What every connection of one table reported, by fd.
struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, std::string> bytes;
    std::map<int, int> closed;
    std::map<int, int> reads;

    // The predicate runs with the lock held, so it reads the maps directly; calling bytesOf or
    // closedOf from it would lock the same mutex twice. It is tested before the first wait, so a
    // report that has already come is not missed.
    template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, orvant::test::scaled(limit), [&] { return pred(); });
    }
    std::string bytesOf(int fd) {
        std::lock_guard guard(lock);
        return bytes[fd];
    }
    // Looking up an fd adds an entry of 0 for it. A test that ends by checking that closed is
    // empty must not ask for an fd first, here or in a predicate.
    int closedOf(int fd) {
        std::lock_guard guard(lock);
        return closed[fd];
    }
};

// Appends what arrives, since one write may come back in several pieces, and counts ends rather
// than flagging them, so that a second report for the same fd shows.
class RecordingDelegate : public TCPIPClientDelegate {
public:
    RecordingDelegate(Reports& reports, int fd) : reports_(reports), fd_(fd) {}
    void read(const std::uint8_t* data, std::size_t length) override {
        std::lock_guard guard(reports_.lock);
        reports_.bytes[fd_].append(reinterpret_cast<const char*>(data), length);
        ++reports_.reads[fd_];
        reports_.changed.notify_all();
    }
    void closed() override {
        std::lock_guard guard(reports_.lock);
        ++reports_.closed[fd_];
        reports_.changed.notify_all();
    }

private:
    Reports& reports_;
    int fd_;
};

// Its end counts as taken only once the test says so, as the page drains events.
class HeldDelegate : public RecordingDelegate {
public:
    HeldDelegate(Reports& reports, int fd, std::map<int, bool>& taken)
        : RecordingDelegate(reports, fd), taken_(taken), fd_(fd) {}
    // An fd not in the map yet is added as false, so an end is held back until the test sets it.
    bool closedTaken() override { return taken_[fd_]; }

private:
    std::map<int, bool>& taken_; // read on the test's thread alone, as connect runs there
    int fd_;
};

// The factory and its delegates keep a reference, so the Reports object has to be there for as
// long as a report can still come.
TCPIPClientTable::DelegateFactory recordInto(Reports& reports) {
    return [&reports](int fd) { return std::make_unique<RecordingDelegate>(reports, fd); };
}

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

} // namespace

// With 0 and 1 given out and 0 ended, the next two connections get 0 and then 2; 1 is still in
// use.
TEST(TCPIPClientTable, FdsAreSlotsAndTheLowestFreeOneIsTakenAgain) {
    test::EchoServer echo;
    Reports reports;
    TCPIPClientTable table;
    EXPECT_EQ(table.connect("127.0.0.1", echo.port(), recordInto(reports)), 0);
    EXPECT_EQ(table.connect("127.0.0.1", echo.port(), recordInto(reports)), 1);
    table.close(0);
    ASSERT_TRUE(reports.waitFor([&] { return reports.closed[0] == 1; }));
    EXPECT_EQ(table.connect("127.0.0.1", echo.port(), recordInto(reports)), 0);
    EXPECT_EQ(table.connect("127.0.0.1", echo.port(), recordInto(reports)), 2);
    EXPECT_EQ(reports.closedOf(1), 0);
}

TEST(TCPIPClientTable, AnEndedConnectionsFdWaitsUntilItsEndWasTaken) {
    test::EchoServer echo;
    Reports reports;
    std::map<int, bool> taken;
    TCPIPClientTable table;
    auto held = [&](int fd) { return std::make_unique<HeldDelegate>(reports, fd, taken); };
    ASSERT_EQ(table.connect("127.0.0.1", echo.port(), held), 0);
    ASSERT_EQ(table.connect("127.0.0.1", echo.port(), held), 1);
    table.close(0);
    ASSERT_TRUE(reports.waitFor([&] { return reports.closed[0] == 1; }));
    // 0 has ended, but its end is not taken yet: the next connection must not get 0.
    EXPECT_EQ(table.connect("127.0.0.1", echo.port(), held), 2);
    // Nor do calls on 0 reach anything meanwhile.
    table.write(0, bytesOf("x"));
    // A second close of an ended fd must not report again: the count is 2 at the end, one for each
    // connection that had the number 0.
    table.close(0);
    taken[0] = true;
    EXPECT_EQ(table.connect("127.0.0.1", echo.port(), held), 0);
    table.write(0, bytesOf("new"));
    // Compared as a whole: had the earlier x reached a connection and come back, this would read
    // xnew and the wait would run out.
    ASSERT_TRUE(reports.waitFor([&] { return reports.bytes[0] == "new"; }));
    table.close(0);
    ASSERT_TRUE(reports.waitFor([&] { return reports.closed[0] == 2; }));
    EXPECT_EQ(reports.closedOf(1), 0);
    EXPECT_EQ(reports.closedOf(2), 0);
}

TEST(TCPIPClientTable, BytesComeBackFromTheEchoServer) {
    test::EchoServer echo;
    Reports reports;
    TCPIPClientTable table;
    int fd = table.connect("127.0.0.1", echo.port(), recordInto(reports));
    ASSERT_EQ(fd, 0);
    table.write(fd, bytesOf("Hello"));
    ASSERT_TRUE(reports.waitFor([&] { return reports.bytes[fd].size() >= 5; }));
    EXPECT_EQ(reports.bytesOf(fd), "Hello");
    table.close(fd);
    ASSERT_TRUE(reports.waitFor([&] { return reports.closed[fd] == 1; }));
    // Closed once; a second close and a write to the freed fd do nothing. A round trip on a
    // new connection (which may take the freed number) comes after anything they would cause.
    table.close(fd);
    table.write(fd, bytesOf("more"));
    // A separate record, because the new connection may get the same fd and would otherwise add
    // its bytes to those being checked.
    Reports marker;
    int next = table.connect("127.0.0.1", echo.port(), recordInto(marker));
    ASSERT_GE(next, 0);
    table.write(next, bytesOf("mark"));
    ASSERT_TRUE(marker.waitFor([&] { return marker.bytes[next].size() >= 4; }));
    EXPECT_EQ(reports.closedOf(fd), 1);
    EXPECT_EQ(reports.bytesOf(fd), "Hello");
}

TEST(TCPIPClientTable, APeerThatClosesEndsTheConnection) {
    ServerSocket server;
    ASSERT_TRUE(server.listen(0, htonl(INADDR_LOOPBACK)));
    Reports reports;
    TCPIPClientTable table;
    int fd = table.connect("127.0.0.1", server.port(), recordInto(reports));
    ASSERT_EQ(fd, 0);
    int peer = server.accept();
    ASSERT_EQ(::send(peer, "bye", 3, 0), 3);
    ::close(peer);
    // Waits for the end alone and then looks at the bytes, so data sent just before the peer
    // closed must be reported before the end is.
    ASSERT_TRUE(reports.waitFor([&] { return reports.closed[fd] == 1; }));
    EXPECT_EQ(reports.bytesOf(fd), "bye");
}

TEST(TCPIPClientTable, RefusedAddressesGiveMinusOneAndNoReport) {
    ServerSocket closed;
    ASSERT_TRUE(closed.listen(0, htonl(INADDR_LOOPBACK)));
    std::uint16_t port = closed.port();
    closed.close();
    Reports reports;
    TCPIPClientTable table;
    for (const char* address : {"com3", "127.1", "1", "", "localhost", "COM0", "COM/etc/passwd"})
        EXPECT_EQ(table.connect(address, 80, recordInto(reports)), -1) << address;
    EXPECT_EQ(table.connect("127.0.0.1", port, recordInto(reports)), -1);
    // Beyond 16 bits: cut down to a port number, 70000 would become 4464, so it has to be refused
    // and not shortened.
    EXPECT_EQ(table.connect("127.0.0.1", 70000, recordInto(reports)), -1);
    // Unknown fds are ignored.
    table.close(-1);
    // Neither -1 nor a number that was never given out may reach a slot.
    table.close(7);
    table.write(-1, bytesOf("x"));
    table.write(7, bytesOf("x"));
    std::lock_guard guard(reports.lock);
    EXPECT_TRUE(reports.closed.empty());
}

TEST(TCPIPClientTable, ManyConnectionsCarryEveryByteInOrderBothWays) {
    constexpr int kConnections = 64;
    constexpr std::size_t kBytes = 4 << 20;
    test::EchoServer echo;
    Reports reports;
    TCPIPClientTable table;
    std::vector<std::string> sent(kConnections);
    // A fixed seed gives the same bytes on each run, and the stream runs on from one connection to
    // the next, so bytes delivered to the wrong connection would not match.
    std::mt19937_64 random(1234);
    for (int i = 0; i < kConnections; ++i) {
        ASSERT_EQ(table.connect("127.0.0.1", echo.port(), recordInto(reports)), i);
        sent[i].resize(kBytes);
        // Filled 8 bytes at a time, so kBytes has to stay a multiple of 8.
        for (std::size_t at = 0; at < kBytes; at += 8) {
            std::uint64_t word = random();
            std::memcpy(sent[i].data() + at, &word, 8);
        }
    }
    // Interleaved 256 KiB pieces, so all the connections are busy at once.
    constexpr std::size_t kPiece = 256 << 10;
    // Each connection gets its 4 MiB as 16 pieces, so kBytes must also be a multiple of kPiece.
    for (std::size_t offset = 0; offset < kBytes; offset += kPiece)
        for (int i = 0; i < kConnections; ++i)
            table.write(i, std::vector<std::uint8_t>(sent[i].begin() + offset,
                                                     sent[i].begin() + offset + kPiece));
    // Waits on the sizes, which is cheap to repeat at each report; the contents are compared once,
    // afterwards. The limit is longer because 256 MiB go each way.
    ASSERT_TRUE(reports.waitFor(
        [&] {
            for (int i = 0; i < kConnections; ++i)
                if (reports.bytes[i].size() < kBytes)
                    return false;
            return true;
        },
        60s));
    // Compared inside EXPECT_TRUE, so a failure names the connection and does not print two
    // strings of 4 MiB.
    for (int i = 0; i < kConnections; ++i)
        EXPECT_TRUE(reports.bytesOf(i) == sent[i]) << "connection " << i;
    EXPECT_EQ(echo.accepted(), kConnections);
}

TEST(TCPIPClientTable, AWriteToAPeerThatStopsReadingClosesTheConnection) {
    ServerSocket server;
    ASSERT_TRUE(server.listen(0, htonl(INADDR_LOOPBACK)));
    Reports reports;
    TCPIPClientTable table;
    table.setSendLimitMilliseconds(300);
    int fd = table.connect("127.0.0.1", server.port(), recordInto(reports));
    // Accepted but never read from, and closed only after the checks, so the end that is reported
    // comes from the stalled write and not from the peer.
    int peer = server.accept();
    auto start = std::chrono::steady_clock::now();
    table.write(fd, std::vector<std::uint8_t>(64 << 20, 'x'));
    EXPECT_LT(std::chrono::steady_clock::now() - start, orvant::test::scaled(10s));
    EXPECT_TRUE(reports.waitFor([&] { return reports.closed[fd] == 1; }));
    ::close(peer);
}

TEST(TCPIPClientTable, ShutdownReportsNothingAndWaitsForTheReaders) {
    test::EchoServer echo;
    Reports reports;
    {
        // The table goes out of scope before the check, so a report made by its destruction would
        // be caught as well as one made by shutdown.
        TCPIPClientTable table;
        ASSERT_EQ(table.connect("127.0.0.1", echo.port(), recordInto(reports)), 0);
        ASSERT_EQ(table.connect("127.0.0.1", echo.port(), recordInto(reports)), 1);
        table.shutdown();
    }
    std::lock_guard guard(reports.lock);
    EXPECT_TRUE(reports.closed.empty());
}

TEST(TCPIPClientTable, ASerialLineCarriesBytesAndCloseEndsABlockedRead) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    Reports reports;
    TCPIPClientTable table;
    // For a serial address the second argument is the line's rate, not a port. The device path
    // follows COM directly, as in COM/dev/pts/4.
    int fd = table.connect(std::string("COM") + name, 31250, recordInto(reports));
    ASSERT_EQ(fd, 0);
    // Held: a second program cannot open it.
    EXPECT_EQ(table.connect(std::string("COM") + name, 31250, recordInto(reports)), -1);

    table.write(fd, bytesOf("Hello"));
    char got[5] = {};
    std::size_t have = 0;
    // The master may hand over the five bytes in parts, so they are gathered; the limit on tries
    // keeps failing reads from looping forever.
    for (int tries = 0; have < 5 && tries < 100; ++tries) {
        ssize_t n = ::read(master, got + have, 5 - have);
        if (n > 0)
            have += n;
    }
    EXPECT_EQ(std::string(got, have), "Hello");
    ASSERT_EQ(::write(master, "\x01\x02", 2), 2);
    ASSERT_TRUE(reports.waitFor([&] { return reports.bytes[fd].size() == 2; }));

    // The reader is now blocked on a quiet line (its poll).
    const auto blocked = std::chrono::steady_clock::now() + orvant::test::scaled(10s);
    // Closing before the reader is in its poll would not show that a blocked read can be woken.
    while (orvant::test::threadsInPoll() == 0 && std::chrono::steady_clock::now() < blocked)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(orvant::test::threadsInPoll(), 0) << "no reader blocked";
    table.close(fd);
    ASSERT_TRUE(reports.waitFor([&] { return reports.closed[fd] == 1; }));
    // Works only once the first connection has let go of the line, which was refused to a second
    // opener above. Rate 0 keeps the line's current rate, and the freed fd 0 is given out again.
    EXPECT_EQ(table.connect(std::string("COM") + name, 0, recordInto(reports)), 0);
    ::close(master);
}
