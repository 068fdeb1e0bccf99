#include "BridgeHarness.h"
#include "PageEvents.h"
#include "VorloPeer.h"

#include "core/Json.h"
#include "core/TextConversions.h"
#include "net/ServerSocket.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <list>
#include <mutex>
#include <thread>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

// Peers that send far more than the page takes, while the page is away: the queue stays at its
// bound, the peers are held back by TCP, and once the page drains every byte and every message
// arrives, in order.

namespace {

// Far more than the bound holds, so an unbounded queue would show in the process's memory.
constexpr std::size_t kTcpFlood = std::size_t{128} << 20;
constexpr int kVorloMessages = 600;
constexpr std::size_t kPacketsPerMessage = 8190; // the most below 32,768 bytes of payload
// What the bound allows: the queue, one read past it and the page's batch are a few MB.
constexpr long long kMemoryLimit = 48ll << 20;

long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

std::uint8_t patternByte(std::size_t at) {
    return static_cast<std::uint8_t>(at ^ (at >> 8) ^ (at >> 16));
}

// Waits until `count` stops growing for a moment: the peer is held back. False when it never
// stops within the limit, or ran to `total`, which only an unbounded reader lets it do.
bool heldBack(const std::atomic<std::size_t>& count, std::size_t total,
              std::chrono::milliseconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + scaled(limit);
    std::size_t last = count;
    auto still = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        std::size_t now = count;
        if (now != last) {
            last = now;
            still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still > 500ms) {
            return now < total;
        }
    }
    return false;
}

// Sends kTcpFlood bytes of a known pattern to every connection, then ends its side.
class TcpFlood {
public:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<std::size_t> sent{0};
        std::atomic<bool> ended{false};
    };

    TcpFlood() {
        server_.listen(0, htonl(INADDR_LOOPBACK));
        acceptor_ = std::thread([this] {
            for (int fd; (fd = server_.accept()) >= 0;) {
                std::lock_guard guard(lock_);
                Connection& c = connections_.emplace_back();
                c.fd = fd;
                c.thread = std::thread([&c] { send(c); });
                added_.notify_all();
            }
        });
    }
    ~TcpFlood() {
        ::shutdown(server_.socket(), SHUT_RDWR);
        acceptor_.join();
        for (auto& c : connections_) {
            ::shutdown(c.fd, SHUT_RDWR);
            c.thread.join();
            ::close(c.fd);
        }
    }
    std::uint16_t port() const { return server_.port(); }

    // The n-th connection accepted, once it is there; null after 10 s.
    Connection* connection(std::size_t n) {
        std::unique_lock lock(lock_);
        if (!added_.wait_for(lock, 10s, [&] { return connections_.size() > n; }))
            return nullptr;
        return &*std::next(connections_.begin(), static_cast<long>(n));
    }

private:
    static void send(Connection& c) {
        std::vector<std::uint8_t> chunk(1 << 20);
        while (c.sent < kTcpFlood) {
            std::size_t at = c.sent;
            std::size_t n = std::min(chunk.size(), kTcpFlood - at);
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = patternByte(at + i);
            ssize_t done = ::send(c.fd, chunk.data(), n, MSG_NOSIGNAL);
            if (done <= 0)
                break;
            c.sent += static_cast<std::size_t>(done);
        }
        ::shutdown(c.fd, SHUT_WR);
        c.ended = true;
    }

    ServerSocket server_;
    std::thread acceptor_;
    std::mutex lock_;
    std::condition_variable added_;
    std::list<Connection> connections_;
};

} // namespace

TEST(Flood, ATcpPeerIsHeldBackAndEveryByteArrivesInOrder) {
    TcpFlood flood;
    BridgeHarness h;
    long long before = residentBytes();
    ASSERT_EQ(h.eval("$$tcpip.connect('127.0.0.1', " + std::to_string(flood.port()) + ")"), "0");
    TcpFlood::Connection* connection = flood.connection(0);
    ASSERT_TRUE(connection);
    auto& peer = *connection;

    // The page is away: the reader stops at the bound and the peer with it.
    EXPECT_TRUE(heldBack(peer.sent, kTcpFlood)) << peer.sent << " of " << kTcpFlood << " sent";
    long long held = residentBytes() - before;
    if (kResidentSizeTells) {
        EXPECT_LT(held, kMemoryLimit) << "after " << peer.sent << " bytes sent";
    }

    // The page comes back and drains: every byte, in order, then the close.
    std::size_t received = 0;
    long long most = held;
    bool closed = false;
    auto end = std::chrono::steady_clock::now() + scaled(120s);
    while (!closed && std::chrono::steady_clock::now() < end) {
        std::string text = h.queue().next();
        if (text.empty()) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        if (text == "tcpip\fclosed\f0") {
            closed = true;
            break;
        }
        const std::string prefix = "tcpip\fread\f0\f";
        ASSERT_EQ(text.rfind(prefix, 0), 0u) << text.substr(0, 40);
        auto bytes = hexToBytes(std::string_view(text).substr(prefix.size()));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], patternByte(received + i)) << "at byte " << received + i;
        received += bytes.size();
        if ((received & ((8 << 20) - 1)) < bytes.size())
            most = std::max(most, residentBytes() - before);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, kTcpFlood);
    if (kResidentSizeTells) {
        EXPECT_LT(most, kMemoryLimit);
    }
}

TEST(Flood, AHeldReaderEndsAtOnceOnCloseAndTeardown) {
    TcpFlood flood;
    auto h = std::make_unique<BridgeHarness>();
    std::string port = std::to_string(flood.port());
    ASSERT_EQ(h->eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "0");
    ASSERT_EQ(h->eval("$$tcpip.connect('127.0.0.1', " + port + ")"), "1");
    ASSERT_TRUE(flood.connection(0) && flood.connection(1));
    auto& first = *flood.connection(0);
    auto& second = *flood.connection(1);
    ASSERT_TRUE(heldBack(first.sent, kTcpFlood));
    ASSERT_TRUE(heldBack(second.sent, kTcpFlood));

    auto waitEnded = [](const TcpFlood::Connection& c) {
        auto end = std::chrono::steady_clock::now() + scaled(2s);
        while (!c.ended && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return c.ended.load();
    };
    h->eval("$$tcpip.close(0)");
    EXPECT_TRUE(waitEnded(first)) << "the held reader of fd 0 did not end on close";
    EXPECT_FALSE(second.ended);

    auto start = std::chrono::steady_clock::now();
    h.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(2s));
    EXPECT_TRUE(waitEnded(second)) << "the held reader of fd 1 did not end on teardown";
}

// A network amplifier that sends 32 KB control messages full of tiny MIDI messages. The link
// is held for longer than the keep-alive allows a silent peer, and stays up.
TEST(Flood, AVorloPeerIsHeldBackWithoutLosingTheLinkOrAMessage) {
    VorloPeer peer;
    std::atomic<std::size_t> sent{0};
    std::thread sender;
    auto h = std::make_unique<BridgeHarness>();
    Json device = {{"VorloDeviceAddressKey", "127.0.0.1"},
                   {"VorloDeviceCapsKey", 1},
                   {"VorloDeviceImageKey", 0},
                   {"VorloDeviceManufacturerKey", ""},
                   {"VorloDeviceNameKey", "TK-30"},
                   {"VorloDevicePortNoKey", peer.controlPort()},
                   {"VorloDeviceStatusKey", 0},
                   {"VorloDeviceUIDKey", "TK30AMP1-0000002A"},
                   {"VorloDeviceVersionKey", ""}};
    // One missed ping ends a silent link after about two seconds.
    h->eval("$$vorlo.keepalive(1)");
    h->eval("$$vorlo.connect(" + writeJson(Json(writeJson(device))) + ")");
    ASSERT_TRUE(peer.waitLinks(1));
    auto connected = pageEvents(*h, "vorlo", 1);
    ASSERT_EQ(connected.size(), 1u);
    ASSERT_EQ(connected[0][1], "connected");

    long long before = residentBytes();
    sender = std::thread([&] {
        std::size_t n = 0;
        for (int m = 0; m < kVorloMessages; ++m) {
            std::vector<std::uint8_t> payload{0, 0, static_cast<std::uint8_t>(m >> 8),
                                              static_cast<std::uint8_t>(m)};
            for (std::size_t p = 0; p < kPacketsPerMessage; ++p, ++n) {
                payload.insert(payload.end(), {0x09, 0x90, static_cast<std::uint8_t>(n >> 7 & 0x7F),
                                               static_cast<std::uint8_t>(n & 0x7F)});
            }
            if (!peer.sendMessage(2, 0, payload))
                return;
            ++sent;
        }
    });
    struct Join {
        std::unique_ptr<BridgeHarness>& h;
        std::thread& t;
        ~Join() {
            h.reset(); // a sender blocked on the link gets its error
            t.join();
        }
    } join{h, sender};

    EXPECT_TRUE(heldBack(sent, kVorloMessages, 20s)) << sent << " messages sent";
    // Held past the keep-alive's limit for a silent peer.
    std::this_thread::sleep_for(3s);
    long long held = residentBytes() - before;
    if (kResidentSizeTells) {
        EXPECT_LT(held, kMemoryLimit) << "after " << sent << " messages sent";
    }

    std::size_t received = 0;
    const std::size_t total = kVorloMessages * kPacketsPerMessage;
    long long most = held;
    auto end = std::chrono::steady_clock::now() + scaled(120s);
    char expected[40];
    while (received < total && std::chrono::steady_clock::now() < end) {
        std::string text = h->queue().next();
        if (text.empty()) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        std::snprintf(expected, sizeof expected, "vorlo\fmessage\f90%02X%02X\f%zu",
                      static_cast<unsigned>(received >> 7 & 0x7F),
                      static_cast<unsigned>(received & 0x7F), received / kPacketsPerMessage);
        ASSERT_EQ(text, expected) << "message " << received;
        if (++received % 100000 == 0)
            most = std::max(most, residentBytes() - before);
    }
    EXPECT_EQ(received, total);
    if (kResidentSizeTells) {
        EXPECT_LT(most, kMemoryLimit);
    }
    EXPECT_TRUE(peer.waitLinks(1, 100ms)) << "the link ended";
    EXPECT_EQ(peer.links(), 1);
}
