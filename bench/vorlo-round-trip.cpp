// Round trip of one data request (RQ1) and its data set reply (DT1) over the Vorlo control
// link to the simulator (tools/virtual-amp --network), against the floor: the same request
// bytes sent to a bare TCP echo on loopback and read back, one at a time, in the same run.
// Goal: at most 1.5 times the floor plus 1 ms, at the median and at the 99th percentile.
//
//   build/bench/bench_vorlo-round-trip      (ORVANT_BENCH_VORLO_TRIPS=n, default 2000)
//
// With ORVANT_BENCH_VORLO_AT=address:control:echo both go to another machine instead (the LAN
// bench's amplifier namespace): the simulator's control port and a bare TCP echo beside it.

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
#include <string>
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

// Requests sent over a link to address:port one at a time, each timed until its answer.
bool roundTrips(const std::string& address, std::uint16_t port,
                const std::vector<std::uint8_t>& request, int warmUp, int trips,
                std::vector<double>& ms) {
    Waiter waiter;
    VorloConnection connection;
    connection.setDelegate(&waiter);
    connection.midiService().setDelegate(&waiter);
    VorloDevice device;
    device.address = address;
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

} // namespace

int main() {
    const int trips = std::getenv("ORVANT_BENCH_VORLO_TRIPS")
                          ? std::max(10, std::atoi(std::getenv("ORVANT_BENCH_VORLO_TRIPS")))
                          : 2000;
    const int warmUp = std::max(1, trips / 20);
    const std::vector<std::uint8_t> request = dataRequest();
    const std::vector<std::uint8_t> wire = vorloMIDIMessage(request.data(), request.size(), 0);

    // A peer elsewhere: address, the simulator's control port and the echo's port.
    std::string remote;
    unsigned remoteControl = 0, remoteEcho = 0;
    if (const char* at = std::getenv("ORVANT_BENCH_VORLO_AT")) {
        char address[64] = "";
        if (std::sscanf(at, "%63[0-9.]:%u:%u", address, &remoteControl, &remoteEcho) != 3 ||
            remoteControl == 0 || remoteControl > 65535 || remoteEcho == 0 || remoteEcho > 65535) {
            std::fprintf(stderr, "ORVANT_BENCH_VORLO_AT is address:control:echo, not %s\n", at);
            return 2;
        }
        remote = address;
    }

    // The floor: the same control message bytes through a bare echo on the same path.
    std::vector<double> floorMs;
    {
        test::EchoServer echo;
        in_addr echoAddress{htonl(INADDR_LOOPBACK)};
        if (!remote.empty())
            inet_pton(AF_INET, remote.c_str(), &echoAddress);
        Socket socket;
        if (!socket.timedConnect(
                echoAddress.s_addr,
                remote.empty() ? echo.port() : static_cast<std::uint16_t>(remoteEcho), 2000)) {
            std::fprintf(stderr, "the echo server cannot be reached\n");
            return 1;
        }
        int one = 1;
        ::setsockopt(socket.socket(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<std::uint8_t> back(wire.size());
        for (int i = 0; i < warmUp + trips; ++i) {
            auto start = Clock::now();
            if (socket.sendAll(wire.data(), wire.size()) != static_cast<ssize_t>(wire.size()) ||
                socket.receiveExact(back.data(), back.size()) !=
                    static_cast<ssize_t>(back.size())) {
                std::fprintf(stderr, "the echo failed\n");
                return 1;
            }
            if (i >= warmUp)
                floorMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }

    std::vector<double> linkMs, echoLinkMs;
    if (!remote.empty()) {
        if (!roundTrips(remote, static_cast<std::uint16_t>(remoteEcho), request, warmUp, trips,
                        echoLinkMs) ||
            !roundTrips(remote, static_cast<std::uint16_t>(remoteControl), request, warmUp, trips,
                        linkMs))
            return 1;
    } else {
        {
            test::EchoServer echo;
            if (!roundTrips("127.0.0.1", echo.port(), request, warmUp, trips, echoLinkMs))
                return 1;
        }
        test::VirtualAmpProcess amp;
        if (!roundTrips("127.0.0.1", amp.controlPort(), request, warmUp, trips, linkMs))
            return 1;
    }

    Figures floor = figures(floorMs);
    Figures link = figures(linkMs);
    bool medianMet = link.median <= 1.5 * floor.median + 1.0;
    bool p99Met = link.p99 <= 1.5 * floor.p99 + 1.0;
    std::printf("vorlo link: RQ1 -> DT1 round trip to the simulator%s%s, %d trips\n",
                remote.empty() ? "" : " at ", remote.c_str(), trips);
    std::printf("  bare TCP echo:  median %.3f ms, p99 %.3f ms\n", floor.median, floor.p99);
    Figures echoLink = figures(echoLinkMs);
    std::printf("  link to echo:   median %.3f ms, p99 %.3f ms (the host's own share)\n",
                echoLink.median, echoLink.p99);
    std::printf("  vorlo link:     median %.3f ms, p99 %.3f ms\n", link.median, link.p99);
    std::printf("  goal <= 1.5 x floor + 1 ms: median %.3f ms %s, p99 %.3f ms %s\n",
                1.5 * floor.median + 1.0, medianMet ? "met" : "MISSED", 1.5 * floor.p99 + 1.0,
                p99Met ? "met" : "MISSED");
    return medianMet && p99Met ? 0 : 1;
}
