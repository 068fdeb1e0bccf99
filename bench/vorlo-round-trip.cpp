// Round trip of one data request (RQ1) and its data set reply (DT1) over the Vorlo control
// link to the simulator (tools/virtual-amp --network), against the floor: the same request
// bytes written by a bare TCP client to the same simulator and its reply read back, one at a
// time, in paired rounds with the order changing. The simulator's own answer time is in both,
// so the ratio is the link's share. Goals: the median and the 99th percentile of each round at
// most 1.5 times the floor's, at the median of the rounds; exit 1 when missed. A bare TCP echo
// (the wire alone, no simulator) and the link to it are printed beside them.
//
//   build/bench/bench_vorlo-round-trip
//     ORVANT_BENCH_VORLO_TRIPS=n a round (default 500), ORVANT_BENCH_ROUNDS=n (default 5)
//
// With ORVANT_BENCH_VORLO_AT=address:control:echo all three go to another machine instead (the
// LAN bench's amplifier namespace): the simulator's control port and a bare TCP echo beside it.

#include "EchoServer.h"
#include "VirtualAmpProcess.h"

#include "net/Socket.h"
#include "net/VorloConnection.h"
#include "net/VorloConnectionDelegate.h"
#include "net/VorloMIDIPackets.h"
#include "net/VorloMIDIServiceDelegate.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace orvant;
using Clock = std::chrono::steady_clock;

namespace {

// Counts received DT1 messages and connects.
class Waiter : public VorloConnectionDelegate, public VorloMIDIServiceDelegate {
public:
    void connected(const VorloDevice&) override { bump(connects_); }
    void message(const std::uint8_t* data, std::size_t length, std::uint32_t, unsigned) override {
        // The simulator's DT1, or the request itself from the echo.
        if (length > 8 && data[0] == 0xF0)
            bump(replies_);
    }
    bool waitConnects(int n) { return wait(connects_, n); }
    bool waitReplies(int n) { return wait(replies_, n); }

private:
    void bump(int& counter) {
        {
            std::lock_guard guard(lock_);
            ++counter;
        }
        changed_.notify_all();
    }
    bool wait(int& counter, int n) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return counter >= n; });
    }
    std::mutex lock_;
    std::condition_variable changed_;
    int connects_ = 0;
    int replies_ = 0;
};

std::vector<std::uint8_t> dataRequest() {
    // F0 7D 10, the model, RQ1, address 30 00 30 00, size 00 00 00 01, checksum, F7.
    std::vector<std::uint8_t> m = {0xF0, 0x7D, 0x10, 0x00, 0x00, 0x00, 0x02, 0x1E, 0x11,
                                   0x30, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x01};
    unsigned sum = 0;
    for (std::size_t i = 9; i < m.size(); ++i)
        sum += m[i];
    m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

struct Figures {
    double median;
    double p99;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// Requests sent over a link to host:port one at a time, each timed until its answer.
bool roundTrips(const std::string& host, std::uint16_t port,
                const std::vector<std::uint8_t>& request, int warmUp, int trips,
                std::vector<double>& ms) {
    Waiter waiter;
    VorloConnection connection;
    connection.setDelegate(&waiter);
    connection.midiService().setDelegate(&waiter);
    VorloDevice device;
    device.address = host;
    device.port = port;
    device.uid = "bench";
    device.caps = 1;
    connection.connect(device);
    if (!waiter.waitConnects(1)) {
        std::fprintf(stderr, "the link to port %u did not connect\n", port);
        return false;
    }
    for (int i = 0; i < warmUp + trips; ++i) {
        auto start = Clock::now();
        connection.midiService().sendMIDI(request.data(), request.size(), 0);
        if (!waiter.waitReplies(i + 1)) {
            std::fprintf(stderr, "no answer came back for request %d\n", i + 1);
            return false;
        }
        if (i >= warmUp)
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    connection.disconnect();
    return true;
}

// Round trips of the bare echo at host:port over one plain TCP connection.
bool echoTrips(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& wire,
               int warmUp, int trips, std::vector<double>& ms) {
    in_addr address{};
    Socket socket;
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 ||
        !socket.timedConnect(address.s_addr, port, 2000)) {
        std::fprintf(stderr, "the echo server cannot be reached\n");
        return false;
    }
    int one = 1;
    ::setsockopt(socket.socket(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<std::uint8_t> back(wire.size());
    for (int i = 0; i < warmUp + trips; ++i) {
        auto start = Clock::now();
        if (socket.sendAll(wire.data(), wire.size()) != static_cast<ssize_t>(wire.size()) ||
            socket.receiveExact(back.data(), back.size()) != static_cast<ssize_t>(back.size())) {
            std::fprintf(stderr, "the echo failed\n");
            return false;
        }
        if (i >= warmUp)
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return true;
}

// Round trips of a bare TCP client to the simulator's control port: the request's bytes, then
// control messages read until one ends a system exclusive message (the DT1).
bool bareTrips(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& wire,
               int warmUp, int trips, std::vector<double>& ms) {
    in_addr address{};
    Socket socket;
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 ||
        !socket.timedConnect(address.s_addr, port, 2000)) {
        std::fprintf(stderr, "the simulator cannot be reached by a bare client\n");
        return false;
    }
    int one = 1;
    ::setsockopt(socket.socket(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // One read takes what has come, as the link's reader does.
    std::vector<std::uint8_t> in;
    std::uint8_t chunk[65536];
    auto readReply = [&] {
        for (;;) {
            while (in.size() >= 4) {
                const std::size_t size = 4 + ((std::size_t{in[2]} << 8) | in[3]);
                if (in.size() < size)
                    break;
                bool ended = false;
                // After the time stamp, packets of four bytes; code 5 to 7 ends an exclusive.
                for (std::size_t at = 8; in[0] == 2 && at + 4 <= size; at += 4)
                    ended = ended || ((in[at] & 0x0F) >= 5 && (in[at] & 0x0F) <= 7);
                in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(size));
                if (ended)
                    return true;
            }
            const ssize_t n = ::recv(socket.socket(), chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            in.insert(in.end(), chunk, chunk + n);
        }
    };
    for (int i = 0; i < warmUp + trips; ++i) {
        auto start = Clock::now();
        if (socket.sendAll(wire.data(), wire.size()) != static_cast<ssize_t>(wire.size()) ||
            !readReply()) {
            std::fprintf(stderr, "the simulator did not answer the bare client\n");
            return false;
        }
        if (i >= warmUp)
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return true;
}

std::vector<double> spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void row(const char* label, const std::vector<double>& v, const char* unit) {
    auto s = spread(v);
    std::printf("    %-22s min %8.3f  median %8.3f  max %8.3f %s\n", label, s[0], s[1], s[2], unit);
}

} // namespace

int main() {
    const int trips = std::getenv("ORVANT_BENCH_VORLO_TRIPS")
                          ? std::max(10, std::atoi(std::getenv("ORVANT_BENCH_VORLO_TRIPS")))
                          : 500;
    const int rounds = std::getenv("ORVANT_BENCH_ROUNDS")
                           ? std::max(1, std::atoi(std::getenv("ORVANT_BENCH_ROUNDS")))
                           : 5;
    const int warmUp = std::max(1, trips / 20);
    const std::vector<std::uint8_t> request = dataRequest();
    const std::vector<std::uint8_t> wire = vorloMIDIMessage(request.data(), request.size(), 0);

    // A peer elsewhere: address, the simulator's control port and the echo's port.
    std::string host = "127.0.0.1";
    unsigned controlPort = 0, echoPort = 0;
    std::optional<test::EchoServer> echo;
    std::optional<test::VirtualAmpProcess> amp;
    if (const char* at = std::getenv("ORVANT_BENCH_VORLO_AT")) {
        char address[64] = "";
        if (std::sscanf(at, "%63[0-9.]:%u:%u", address, &controlPort, &echoPort) != 3 ||
            controlPort == 0 || controlPort > 65535 || echoPort == 0 || echoPort > 65535) {
            std::fprintf(stderr, "ORVANT_BENCH_VORLO_AT is address:control:echo, not %s\n", at);
            return 2;
        }
        host = address;
    } else {
        echo.emplace();
        amp.emplace();
        echoPort = echo->port();
        controlPort = amp->controlPort();
    }
    const auto echoAt = static_cast<std::uint16_t>(echoPort);
    const auto controlAt = static_cast<std::uint16_t>(controlPort);
    // Per round: median and p99 of the floor, the bare echo, the link to the echo and the link
    // to the simulator.
    std::vector<double> floorMedian, floorP99, bareMedian, bareP99, echoMedian, echoP99, linkMedian,
        linkP99;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> floorMs, bareMs, echoLinkMs, linkMs;
        bool ok = true;
        auto runFloor = [&] {
            ok = ok && bareTrips(host, controlAt, wire, warmUp, trips, floorMs) &&
                 echoTrips(host, echoAt, wire, warmUp, trips, bareMs);
        };
        auto runEcho = [&] {
            ok = ok && roundTrips(host, echoAt, request, warmUp, trips, echoLinkMs);
        };
        auto runLink = [&] {
            ok = ok && roundTrips(host, controlAt, request, warmUp, trips, linkMs);
        };
        if (round % 2 == 0) {
            runFloor();
            runEcho();
            runLink();
        } else {
            runLink();
            runEcho();
            runFloor();
        }
        if (!ok)
            return 1;
        Figures f = figures(floorMs), b = figures(bareMs), e = figures(echoLinkMs),
                l = figures(linkMs);
        floorMedian.push_back(f.median);
        floorP99.push_back(f.p99);
        bareMedian.push_back(b.median);
        bareP99.push_back(b.p99);
        echoMedian.push_back(e.median);
        echoP99.push_back(e.p99);
        linkMedian.push_back(l.median);
        linkP99.push_back(l.p99);
    }
    auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size(); ++i)
            r.push_back(a[i] / b[i]);
        return r;
    };
    std::printf(
        "vorlo link: RQ1 -> DT1 round trip to the simulator at %s, %d paired rounds of %d trips\n",
        host.c_str(), rounds, trips);
    std::printf("  median of each round:\n");
    row("floor: bare client", floorMedian, "ms (to the simulator)");
    row("link to the simulator", linkMedian, "ms");
    row("ratio link / floor", ratios(linkMedian, floorMedian), "x");
    row("bare TCP echo", bareMedian, "ms (the wire alone)");
    row("link to the echo", echoMedian, "ms");
    row("ratio link / echo", ratios(echoMedian, bareMedian), "x (not a goal)");
    std::printf("  99th percentile of each round:\n");
    row("floor: bare client", floorP99, "ms");
    row("link to the simulator", linkP99, "ms");
    row("ratio link / floor", ratios(linkP99, floorP99), "x");
    row("bare TCP echo", bareP99, "ms");
    row("link to the echo", echoP99, "ms");
    row("ratio link / echo", ratios(echoP99, bareP99), "x (not a goal)");
    const bool medianMet = spread(ratios(linkMedian, floorMedian))[1] <= 1.5;
    const bool p99Met = spread(ratios(linkP99, floorP99))[1] <= 1.5;
    std::printf("  goal: median ratio <= 1.5 at the median: %s, at the 99th percentile: %s\n",
                medianMet ? "met" : "MISSED", p99Met ? "met" : "MISSED");
    std::printf("vorlo round trip: %s\n",
                medianMet && p99Met ? "every goal met" : "a goal was MISSED");
    return medianMet && p99Met ? 0 : 1;
}
