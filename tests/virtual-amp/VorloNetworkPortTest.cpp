/*
 * Plays the host against a VorloNetworkPort in the same process, over real sockets on the loopback
 * address. A discovery datagram names a port, and the amplifier connects there to describe itself.
 * The host then opens the control link, whose frames have a type, an index, a two-byte length and
 * a payload. For audio the host sends the number of a listening port over that link, and the
 * amplifier connects back to it. The amplifier works while the test runs, so tests wait for a
 * frame, a connection or a state value, each with a time limit.
 */
#include "VorloNetworkPort.h"
#include "TempHome.h"
#include "WavFile.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using namespace tk30;
using orvant::test::TempHome;

namespace {

using Clock = std::chrono::steady_clock;

// A socket of the test's own, closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    // The source gives up its descriptor, so just one of the two objects closes it.
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    // Swapping hands the old descriptor to the temporary on the right, which closes it at the end
    // of the statement. The tests rely on this: assigning an empty Fd ends a connection at once.
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Port and address are put into network byte order here, so callers pass plain numbers.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listener on 127.0.0.1 and a free port, as the host's discovery and data ports are.
struct Listener {
    Fd fd{socket(AF_INET, SOCK_STREAM, 0)};
    uint16_t port = 0;
    Listener() {
        // Port 0 lets the system choose a free one, and getsockname then tells which it was. Tests
        // running side by side therefore do not collide.
        sockaddr_in a = loopback(0);
        bind(fd.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd.fd, 5);
        socklen_t size = sizeof a;
        getsockname(fd.fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    // Gives an Fd of -1 when nobody connects in time. Some tests expect just that, to show that no
    // reply comes, and pass a short limit because they wait it out in full.
    Fd accept(int timeoutMs = 3000) {
        pollfd p{fd.fd, POLLIN, 0};
        if (poll(&p, 1,
                 static_cast<int>(
                     orvant::test::scaled(std::chrono::milliseconds(timeoutMs)).count())) != 1) {
            return Fd();
        }
        return Fd(::accept(fd.fd, nullptr, nullptr));
    }
};

// Up to `n` bytes, fewer when the peer closes or the time runs out.
Bytes readUpTo(int fd, size_t n, int timeoutMs = 3000) {
    Bytes out;
    const auto end = Clock::now() + orvant::test::scaled(std::chrono::milliseconds(timeoutMs));
    while (out.size() < n) {
        // What is left is worked out again each time round, so a peer that sends in small pieces
        // cannot stretch the wait beyond one limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) {
            break;
        }
        uint8_t buffer[65536];
        // Asks for no more than is still wanted, so the bytes of the next frame stay in the socket
        // for the next call.
        const ssize_t got = recv(fd, buffer, std::min(n - out.size(), sizeof buffer), 0);
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

// Whether the peer closes its end in time; what it still sends is read and dropped.
bool peerClosed(int fd, int timeoutMs = 3000) {
    const auto end = Clock::now() + orvant::test::scaled(std::chrono::milliseconds(timeoutMs));
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        uint8_t buffer[65536];
        if (poll(&p, 1, 50) == 1) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // Zero bytes mean an orderly close. An error such as a reset gives false, so a broken
            // connection does not pass for a closed one.
            if (n == 0) {
                return true;
            }
            if (n < 0 && errno != EAGAIN) {
                return false;
            }
        }
    }
    return false;
}

void sendAll(int fd, const Bytes& bytes) {
    // MSG_NOSIGNAL turns sending to a closed peer into an error; otherwise SIGPIPE would end the
    // whole test program. A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

void datagram(uint16_t to, const Bytes& bytes) {
    Fd u(socket(AF_INET, SOCK_DGRAM, 0));
    const sockaddr_in a = loopback(to);
    sendto(u.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// The port follows the six letters with its high byte first: 8080 is 0x1F90 and goes out as 1F 90.
Bytes discoveryDatagram(uint16_t port) {
    return {
        'V', 'L', 'D', 'P', 'v', '1', static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
}

// The host's end of the control link.
struct Link {
    Fd fd;
    explicit Link(uint16_t port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in a = loopback(port);
        // EXPECT is used because a fatal assertion cannot be placed in a constructor.
        EXPECT_EQ(connect(fd.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    }
    void send(uint8_t type, uint8_t index, const Bytes& payload = {}) {
        sendAll(fd.fd, vorloFrame(type, index, payload));
    }
    // Type 4 carries commands and settings chosen by the index. Here index 1 starts output and
    // index 4 starts input, each with the port the amplifier is to connect to.
    void sendPort(uint8_t index, uint16_t port) {
        send(4, index, {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)});
    }
    // Empty when the header or the payload stays incomplete, whether through a close or the time
    // limit. After such a cut the link is no longer at the start of a frame.
    std::optional<VorloFrame> next(int timeoutMs = 3000) {
        const Bytes header = readUpTo(fd.fd, 4, timeoutMs);
        if (header.size() < 4) {
            return std::nullopt;
        }
        VorloFrame f{header[0], header[1], {}};
        const size_t n = static_cast<size_t>(header[2] << 8 | header[3]);
        f.payload = readUpTo(fd.fd, n, timeoutMs);
        if (f.payload.size() < n) {
            return std::nullopt;
        }
        return f;
    }
    // The next frame of this type, skipping others (status blocks come all the time).
    std::optional<VorloFrame> nextOf(uint8_t type, int timeoutMs = 3000) {
        // Checked only between frames. Each call of next has its own limit, so the whole wait can
        // run past this one.
        const auto end = Clock::now() + orvant::test::scaled(std::chrono::milliseconds(timeoutMs));
        while (Clock::now() < end) {
            auto f = next(timeoutMs);
            // An empty result also ends the search, so a closed link is reported without waiting
            // out the limit.
            if (!f || f->type == type) {
                return f;
            }
        }
        return std::nullopt;
    }
};

VorloNetworkOptions quickOptions() {
    VorloNetworkOptions o;
    // With 0 here, tests ask the running port for its discovery port and do not rely on a fixed
    // number.
    o.discoveryPort = 0;
    o.statusRate = 20;
    return o;
}

// The value of one "name=value" of the state text.
long stateValue(const VorloNetworkPort& port, const std::string& name) {
    // The space put in front lets the first entry match like the others and keeps a name from
    // matching the end of a longer one, as "bytes" would in "outbytes". A missing name gives -1.
    const std::string text = " " + port.stateText();
    const size_t at = text.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + name.size() + 2));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto end = Clock::now() + orvant::test::scaled(std::chrono::milliseconds(timeoutMs));
    // The condition is tested before the time, so one that already holds passes without sleeping.
    // It runs repeatedly and may therefore read from sockets and gather results as it goes.
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Stereo samples of a sine at half scale on the left, silence on the right.
std::string halfScaleTone(size_t frames) {
    std::string pcm;
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(16384 * std::sin(static_cast<double>(i) * 0.05));
        // Four bytes a frame, low byte first: the left sample, then two zeros for the right.
        pcm += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8), 0, 0};
    }
    return pcm;
}

} // namespace

TEST(VorloNetworkPort, AnswersDiscoveryWithItsDescription) {
    VorloNetworkPort port(quickOptions());
    Listener host;
    datagram(port.discoveryPort(), discoveryDatagram(host.port));
    Fd reply = host.accept();
    ASSERT_GE(reply.fd, 0);
    // Asks for more than the 84 bytes expected, so that anything sent after the description would
    // be noticed.
    const Bytes r = readUpTo(reply.fd, 100);
    ASSERT_EQ(r.size(), 84u) << "exactly the description, then the end";
    EXPECT_EQ(std::string(r.begin(), r.begin() + 6), "VLDPv1");
    // The reply has the layout of the datagram at its start, with the amplifier's control port in
    // place of the host's.
    EXPECT_EQ(r[6] << 8 | r[7], port.controlPort());
    EXPECT_NE(r[12], 0);
    EXPECT_EQ(std::string(r.begin() + 52, r.begin() + 57), "TK-30");

    // Anything but the datagram gets no answer.
    Bytes wrong = discoveryDatagram(host.port);
    // Changes the version digit only, so the refusal cannot come from the length or the port.
    wrong[5] = '2';
    datagram(port.discoveryPort(), wrong);
    EXPECT_LT(host.accept(300).fd, 0);
}

TEST(VorloNetworkPort, DiscoveryFaults) {
    VorloNetworkPort port(quickOptions());
    Listener host;
    port.setFault(VorloFault::Caps0, true);
    // Both faults are active together: each of the two replies comes over its own connection, and
    // each has byte 12 at zero.
    port.setFault(VorloFault::DuplicateReply, true);
    datagram(port.discoveryPort(), discoveryDatagram(host.port));
    for (int i = 0; i < 2; ++i) {
        Fd reply = host.accept();
        ASSERT_GE(reply.fd, 0) << "reply " << i;
        const Bytes r = readUpTo(reply.fd, 84);
        ASSERT_EQ(r.size(), 84u);
        EXPECT_EQ(r[12], 0);
    }
    EXPECT_LT(host.accept(300).fd, 0) << "twice, not more";
}

TEST(VorloNetworkPort, MidiKeepAliveAndStatusOnTheLink) {
    VorloNetworkPort port(quickOptions());
    Link link(port.controlPort());
    // An identity request in two messages of packets, as a host may split a long one.
    link.send(2, 0, {0, 0, 0, 0, 0x04, 0xF0, 0x7E, 0x7F});
    // Code index 7 ends the identity request begun in the frame before, and a second packet brings
    // C005. One frame thus yields two messages, which receive hands out one at a time.
    link.send(2, 0, {0, 0, 0, 0, 0x07, 0x06, 0x01, 0xF7, 0x0C, 0xC0, 0x05, 0x00});
    Bytes got;
    uint64_t at = 0;
    ASSERT_TRUE(waitFor([&] { return port.receive(got, at); }));
    EXPECT_EQ(toHex(got), "F07E7F0601F7");
    ASSERT_TRUE(waitFor([&] { return port.receive(got, at); }));
    EXPECT_EQ(toHex(got), "C005");

    port.send({0xF0, 0x7D, 0x10, 0x00, 0xF7});
    auto midi = link.nextOf(2);
    ASSERT_TRUE(midi);
    // The first four payload bytes are the time stamp; its value is left open here.
    EXPECT_EQ(toHex(Bytes(midi->payload.begin() + 4, midi->payload.end())), "04F07D100600F700");

    link.send(0, 0);
    auto pong = link.nextOf(0);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->index, 0) << "index 1 would change the host's keep-alive count";
    EXPECT_TRUE(pong->payload.empty());
    // Index 1 sets the keep-alive count, while index 0 only asks for a sign of life.
    link.send(0, 1, {5});
    EXPECT_TRUE(waitFor([&] { return stateValue(port, "keepalive") == 5; }));

    auto status = link.nextOf(3);
    ASSERT_TRUE(status);
    // Two halves of 16 bytes, for output and input. 88 is -120 as a signed byte, the level shown
    // for silence, and 7F is the volume.
    EXPECT_EQ(toHex(status->payload), "007F888800000000"
                                      "0000000000000000"
                                      "007F888800000000"
                                      "0000000000000000");
    // Index 9 sets the volume in the first half of the status and index 10 the one in the second
    // half, at byte 17.
    link.send(4, 9, {63});
    link.send(4, 10, {0});
    // Status blocks sent before the change may still be waiting in the socket, so blocks are read
    // until one shows both values.
    ASSERT_TRUE(waitFor([&] {
        auto s = link.nextOf(3);
        return s && s->payload[1] == 63 && s->payload[17] == 0;
    }));
}

TEST(VorloNetworkPort, LinkFaults) {
    {
        VorloNetworkPort port(quickOptions());
        port.setFault(VorloFault::NoKeepAlive, true);
        Link link(port.controlPort());
        link.send(0, 0);
        // Not even a status block may come in this half second, yet the state below still shows
        // the link as open.
        EXPECT_FALSE(link.next(500)) << "a silent amplifier sends nothing at all";
        EXPECT_EQ(stateValue(port, "link"), 1);
        port.setFault(VorloFault::NoKeepAlive, false);
        link.send(0, 0);
        EXPECT_TRUE(link.nextOf(0));
    }
    {
        VorloNetworkPort port(quickOptions());
        port.setFault(VorloFault::CloseMidMessage, true);
        Link link(port.controlPort());
        // 36 bytes are the header and the 32 bytes of a whole status block, so a shorter result
        // shows the frame was cut off.
        const Bytes part = readUpTo(link.fd.fd, 36);
        ASSERT_GE(part.size(), 4u);
        EXPECT_LT(part.size(), 4u + (part[2] << 8 | part[3])) << "less than the header announced";
        EXPECT_TRUE(peerClosed(link.fd.fd));
    }
    {
        VorloNetworkPort port(quickOptions());
        port.setFault(VorloFault::Length32768, true);
        Link link(port.controlPort());
        const Bytes header = readUpTo(link.fd.fd, 4);
        ASSERT_EQ(header.size(), 4u);
        EXPECT_EQ(header[2] << 8 | header[3], 32768);
        EXPECT_TRUE(readUpTo(link.fd.fd, 1, 300).empty()) << "and then nothing";
    }
}

TEST(VorloNetworkPort, OutputAudioIsReadInRealTimeAndSaved) {
    TempHome home;
    VorloNetworkOptions options = quickOptions();
    options.saveOutput = home.path() + "/out.wav";
    VorloNetworkPort port(options);
    Link link(port.controlPort());
    Listener data;
    link.sendPort(1, data.port);
    Fd to = data.accept();
    ASSERT_GE(to.fd, 0);
    // 22,050 frames are half a second, or 88,200 bytes.
    const std::string pcm = halfScaleTone(44100 / 2);
    const auto start = Clock::now();
    sendAll(to.fd, Bytes(pcm.begin(), pcm.end()));
    // Closing the data connection marks the end of the sound; the amplifier saves the file after
    // that.
    to = Fd();

    bool playing = false;
    bool levels = false;
    ASSERT_TRUE(waitFor([&] {
        if (auto s = link.nextOf(3, 500)) {
            playing = playing || s->payload[0] == 1;
            // Half of full scale is about -6 dB on the left, and the silent right side shows -120.
            // Both are remembered as they appear, because a later block may already show the
            // stopped state.
            levels = levels || (static_cast<int8_t>(s->payload[2]) == -6 &&
                                static_cast<int8_t>(s->payload[3]) == -120);
        }
        return stateValue(port, "saved") == 1;
    }));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(seconds, 0.4) << "half a second of sound is not taken faster than it plays";
    EXPECT_TRUE(playing);
    EXPECT_TRUE(levels);
    EXPECT_EQ(stateValue(port, "outbytes"), static_cast<long>(pcm.size()));
    EXPECT_EQ(stateValue(port, "outstatus"), 0);
    EXPECT_EQ(orvant::test::slurp(options.saveOutput), wavFile(pcm));
}

TEST(VorloNetworkPort, InputToneUntilStopped) {
    VorloNetworkPort port(quickOptions());
    Link link(port.controlPort());
    Listener data;
    link.sendPort(4, data.port);
    Fd from = data.accept();
    ASSERT_GE(from.fd, 0);
    const auto start = Clock::now();
    // One second is 44,100 frames of four bytes, or 176,400 bytes, so this is a quarter of a
    // second.
    const Bytes got = readUpTo(from.fd, 176400 / 4, 5000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(got.size(), 176400u / 4);
    EXPECT_GT(seconds, 0.2) << "a quarter of a second is not sent faster than it plays";
    int peak = 0;
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
        // Joins low and high byte into a signed sample; the channels need not be told apart to
        // find the peak.
        peak = std::max(peak, std::abs(static_cast<int16_t>(got[i] | got[i + 1] << 8)));
    }
    EXPECT_NEAR(peak, 16384, 200) << "the tone is at -6 dB";
    link.send(4, 6);
    EXPECT_TRUE(peerClosed(from.fd)) << "stop ends the take from the amplifier's side";
}

TEST(VorloNetworkPort, InputFileEndsTheTake) {
    VorloNetworkOptions options = quickOptions();
    const std::string pcm = halfScaleTone(5000);
    options.inputPcm = pcm;
    VorloNetworkPort port(options);
    Link link(port.controlPort());
    Listener data;
    link.sendPort(4, data.port);
    Fd from = data.accept();
    ASSERT_GE(from.fd, 0);
    // The one byte extra makes the read go on to the close and would reveal anything sent after
    // the file.
    const Bytes got = readUpTo(from.fd, pcm.size() + 1, 5000);
    EXPECT_EQ(std::string(got.begin(), got.end()), pcm);
    EXPECT_TRUE(peerClosed(from.fd, 1000));
}

TEST(VorloNetworkPort, StartAgainAfterAFileEndedConnectsAnew) {
    TempHome home;
    VorloNetworkOptions options = quickOptions();
    options.saveOutput = home.path() + "/out.wav";
    VorloNetworkPort port(options);
    Link link(port.controlPort());
    Listener data;
    link.sendPort(1, data.port);
    Fd to = data.accept();
    ASSERT_GE(to.fd, 0);
    // A full second, so the close below comes while most of it is still to be played.
    const std::string first = halfScaleTone(44100);
    sendAll(to.fd, Bytes(first.begin(), first.end()));
    to = Fd(); // the file's end, with most of it not yet played

    // The same port again, as a player that starts over sends it.
    link.sendPort(1, data.port);
    Fd again = data.accept();
    ASSERT_GE(again.fd, 0) << "a new data connection, not a resume of the ended one";
    // Read directly after the new connection is accepted, without waiting, so the first file must
    // be saved before the amplifier connects again.
    EXPECT_EQ(orvant::test::slurp(options.saveOutput), wavFile(first)) << "the first file whole";
    const std::string second = halfScaleTone(4410);
    sendAll(again.fd, Bytes(second.begin(), second.end()));
    again = Fd();
    ASSERT_TRUE(waitFor([&] { return stateValue(port, "saved") == 2; }));
    // The second recording replaces the first at the same path and is not appended to it.
    EXPECT_EQ(orvant::test::slurp(options.saveOutput), wavFile(second));
}
