/*
 * Drives a VorloConnection over loopback TCP against a VorloPeer that plays the amplifier, and
 * checks what both ends see. Link installs one Recorder as both the connection's and the MIDI
 * service's delegate, and Recorder turns callbacks into strings that the test thread waits for by
 * count. Because events arrive asynchronously, the tests wait for an event or a marker message
 * before reading the state that depends on it. That a step reported nothing is shown by the
 * position of the next event in the list.
 */
#include "VorloPeer.h"

#include "core/TextConversions.h"
#include "net/VorloConnection.h"
#include "net/VorloConnectionDelegate.h"
#include "net/VorloMIDIServiceDelegate.h"

#include "SocketTable.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

namespace {

// What the connection reported, as "connected <uid>", "message 903C7F 5" and so on.
class Recorder : public VorloConnectionDelegate, public VorloMIDIServiceDelegate {
public:
    void connectFailed(const VorloDevice& d) override { add("connectfailed " + d.uid); }
    void connected(const VorloDevice& d) override { add("connected " + d.uid); }
    void closed(const VorloDevice& d) override { add("closed " + d.uid); }
    void linkError(const VorloDevice& d) override { add("error " + d.uid); }
    // The bytes are kept as upper-case hex and the timestamp in decimal; the last argument is not
    // recorded.
    void message(const std::uint8_t* data, std::size_t length, std::uint32_t timestamp,
                 unsigned) override {
        add("message " + bytesToHex(data, length) + " " + std::to_string(timestamp));
    }

    // Waits until the total since construction reaches count, not for count new events, and gives
    // false when the limit runs out. The predicate is tested before sleeping, so an event that
    // came earlier still counts.
    bool waitCount(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, orvant::test::scaled(limit),
                                 [&] { return events_.size() >= count; });
    }
    // Returns a copy, so a test can index the list without the lock while further events come in.
    std::vector<std::string> events() {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    void add(std::string event) {
        {
            std::lock_guard guard(lock_);
            events_.push_back(std::move(event));
        }
        // Notified after the inner block has released the mutex, so a woken waiter can take it at
        // once.
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// The uid is the same whatever the address, so tests can compare events with fixed strings.
// Nothing is checked here, which lets the failure test pass ports such as 0 and 70000.
VorloDevice deviceAt(const std::string& address, int port) {
    VorloDevice device;
    device.address = address;
    device.port = port;
    device.uid = "TK30AMP1-0000002A";
    device.caps = 1;
    device.name = "TK-30";
    return device;
}

struct Link {
    Link() {
        connection.setDelegate(&recorder);
        connection.midiService().setDelegate(&recorder);
    }
    void connectTo(const VorloPeer& peer) {
        connection.connect(deviceAt("127.0.0.1", peer.controlPort()));
    }
    // Declared before the connection and so destroyed after it: a callback made while the
    // connection shuts down still finds its delegate.
    Recorder recorder;
    VorloConnection connection;
};

// Compares the whole payload, not a prefix, so a match also proves that nothing else was packed
// into the same message.
bool hasMessage(const std::vector<VorloPeerMessage>& got, std::uint8_t type, std::uint8_t index,
                const std::string& payloadHex) {
    for (const auto& m : got)
        if (m.type == type && m.index == index &&
            bytesToHex(m.payload.data(), m.payload.size()) == payloadHex)
            return true;
    return false;
}

// Type 0 with index 0 is a ping. Index 1 of the same type carries the keep-alive count and must
// not be counted here.
int pings(const std::vector<VorloPeerMessage>& got) {
    int n = 0;
    for (const auto& m : got)
        n += m.type == 0 && m.index == 0;
    return n;
}

} // namespace

TEST(VorloConnection, SendsMIDIAndHandlesEveryAcceptedMessage) {
    VorloPeer peer;
    Link link;
    // Without a link nothing is sent, and the result is 0 rather than an error code.
    EXPECT_EQ(link.connection.sendMessage(std::vector<std::uint8_t>(4).data(), 4), 0);
    link.connectTo(peer);
    ASSERT_TRUE(link.recorder.waitCount(1));
    EXPECT_EQ(link.recorder.events()[0], "connected TK30AMP1-0000002A");
    EXPECT_TRUE(link.connection.isConnected());
    EXPECT_EQ(link.connection.peakPower(VorloConnection::OutputLeft), -120.0f);
    // TCP can complete a connect before the other side has accepted it, so the connected event
    // alone does not prove that the peer is ready to send.
    ASSERT_TRUE(peer.waitLinks(1));

    // Each outgoing event is four timestamp bytes and USB-MIDI packets. C0 05 becomes 0C C0 05 00:
    // code C for a program change, then its two bytes and a zero as padding. The exact match below
    // shows that C0 06 does not share its message.
    const std::uint8_t programChange[] = {0xC0, 0x05, 0xC0, 0x06};
    link.connection.midiService().sendMIDI(programChange, sizeof programChange, 0);
    // Five bytes need two packets: 04 F0 7D 10 carries the first three and says more follows, 06
    // 00 F7 00 ends the SysEx with the last two.
    const std::uint8_t sysEx[] = {0xF0, 0x7D, 0x10, 0x00, 0xF7};
    link.connection.midiService().sendMIDI(sysEx, sizeof sysEx, 0);
    // In packets of three data bytes this would need 128 packets, or 512 bytes, so the size check
    // below would notice it if it were sent whole.
    std::vector<std::uint8_t> tooLong(384, 0x10);
    tooLong[0] = 0xF0;
    link.connection.midiService().sendMIDI(tooLong.data(), tooLong.size(), 0);
    // Only the low byte of 0x102 goes out, as 02. It is sent last on an ordered stream, so once it
    // has arrived the peer holds everything sent before it.
    link.connection.sendInputMode(0x102);
    ASSERT_TRUE(peer.waitFor([](const auto& got) { return hasMessage(got, 4, 11, "02"); }));
    auto got = peer.messages();
    EXPECT_TRUE(hasMessage(got, 2, 0, "000000000CC00500"));
    EXPECT_TRUE(hasMessage(got, 2, 0, "0000000004F07D100600F700"));
    for (const auto& m : got)
        EXPECT_LT(m.payload.size(), 384u);

    // An unknown type and short payloads change nothing and keep the stream in step.
    peer.sendMessage(9, 0, {1, 2, 3});
    // A device value takes four bytes; with one byte, value 1 must stay 0.
    peer.sendMessage(1, 1, {0xAA});
    // One byte short of the 32-byte status block, so none of its 0x7F levels may show up later.
    peer.sendMessage(3, 0, std::vector<std::uint8_t>(31, 0x7F));
    // Values are big endian: 12 34 56 78 is read as 0x12345678.
    peer.sendMessage(1, 2, {0x12, 0x34, 0x56, 0x78});
    peer.sendMessage(1, 5, {0xFF, 0xFF, 0xFF, 0xFF});
    // Timestamp 5, then one packet: code 9 is a note-on with three data bytes, giving "message
    // 903C7F 5".
    peer.sendMessage(2, 0, {0, 0, 0, 5, 0x09, 0x90, 0x3C, 0x7F});
    // Only the first three bytes of a SysEx, so no event may follow yet. The status and keep-alive
    // messages sent before its end must not disturb the part already collected.
    peer.sendMessage(2, 0, {0, 0, 0, 6, 0x04, 0xF0, 0x7D, 0x10});
    std::vector<std::uint8_t> status(32, 0);
    status[1] = 64;
    // Levels are signed bytes: -6 travels as 0xFA and -30 as 0xE2.
    status[2] = static_cast<std::uint8_t>(-6);
    status[3] = static_cast<std::uint8_t>(-30);
    status[7] = 100;
    peer.sendMessage(3, 0, status);
    peer.sendMessage(0, 1, {7});
    // Adds 00 F7 to the pending F0 7D 10 and completes the SysEx. As the last message sent, its
    // event also tells that the ones before it have been handled.
    peer.sendMessage(2, 0, {0, 0, 0, 6, 0x06, 0x00, 0xF7, 0x00});
    ASSERT_TRUE(link.recorder.waitCount(3));
    auto events = link.recorder.events();
    EXPECT_EQ(events[1], "message 903C7F 5");
    EXPECT_EQ(events[2], "message F07D1000F7 6");
    EXPECT_EQ(link.connection.deviceValue(1), 0u);
    EXPECT_EQ(link.connection.deviceValue(2), 0x12345678u);
    EXPECT_EQ(link.connection.statusByte(1), 64);
    EXPECT_EQ(link.connection.statusByte(7), 100);
    EXPECT_EQ(link.connection.keepAliveCount(), 7);
    // The hold answers the peak once, then the current level.
    EXPECT_EQ(link.connection.peakPower(VorloConnection::OutputLeft), -6.0f);
    // Only one status block came, so the held peak and the current level are both -6.
    EXPECT_EQ(link.connection.peakPower(VorloConnection::OutputLeft), -6.0f);
    EXPECT_EQ(link.connection.peakPower(VorloConnection::OutputRight), -30.0f);
    // The block's input levels are 0, above the -120 of the connect.
    EXPECT_EQ(link.connection.peakPower(VorloConnection::InputLeft), 0.0f);

    // A new connect starts from a cleared status.
    link.connection.connect(deviceAt("127.0.0.1", peer.controlPort()));
    // Read without waiting for the connected event, so connect itself must have cleared the old
    // values before it returned.
    EXPECT_EQ(link.connection.deviceValue(2), 0u);
    EXPECT_EQ(link.connection.statusByte(1), 0);
    EXPECT_EQ(link.connection.peakPower(VorloConnection::OutputLeft), -120.0f);
    // The fourth event is the new connected one, so replacing a live link reports no closed for
    // the old one.
    ASSERT_TRUE(link.recorder.waitCount(4));
    EXPECT_EQ(link.recorder.events()[3], "connected TK30AMP1-0000002A");
    link.connection.disconnect();
    EXPECT_FALSE(link.connection.device());
    EXPECT_TRUE(peer.waitLinkEnded());
    // The next connect's event comes right after: the disconnect posted nothing before it.
    link.connection.connect(deviceAt("127.0.0.1", peer.controlPort()));
    ASSERT_TRUE(link.recorder.waitCount(5));
    EXPECT_EQ(link.recorder.events()[4], "connected TK30AMP1-0000002A");
}

TEST(VorloConnection, ALinkThatEndsByItselfGivesClosedOnce) {
    struct Case {
        const char* what;
        // Raw stream bytes: type, index and a two-byte big-endian length, then the payload. 0x80
        // 0x00 is 32,768, which the connection must refuse by itself. The second case announces 8
        // bytes but delivers 3, and the third is a complete message with an empty payload.
        std::vector<std::uint8_t> bytes; // then the peer closes, if it has not already
        bool peerCloses;
    } cases[] = {
        {"a length of 32,768", {2, 0, 0x80, 0x00}, false},
        {"closed inside a message", {2, 0, 0, 8, 0, 0, 0}, true},
        {"closed between messages", {0, 0, 0, 0}, true},
    };
    VorloPeer peer;
    // The peer is shared by the cases and its link count keeps growing, so each case waits for one
    // more; otherwise its bytes could be sent before the new link is there.
    int links = 0;
    for (const auto& c : cases) {
        Link link;
        link.connectTo(peer);
        ASSERT_TRUE(link.recorder.waitCount(1)) << c.what;
        ASSERT_TRUE(peer.waitLinks(++links)) << c.what;
        peer.send(c.bytes);
        if (c.peerCloses)
            peer.closeLink();
        ASSERT_TRUE(link.recorder.waitCount(2)) << c.what;
        EXPECT_EQ(link.recorder.events()[1], "closed TK30AMP1-0000002A") << c.what;
        EXPECT_FALSE(link.connection.isConnected()) << c.what;
        // Unlike disconnect, a link that ends by itself leaves the chosen device in place.
        EXPECT_TRUE(link.connection.device()) << c.what;
        EXPECT_EQ(link.connection.sendMessage(c.bytes.data(), c.bytes.size()), 0) << c.what;
        ASSERT_TRUE(peer.waitLinkEnded()) << c.what;
    }
}

TEST(VorloConnection, KeepAlivePingsAndClosesASilentAmplifier) {
    VorloPeer peer;
    // Set before the connect, so that not even the first ping is answered.
    peer.setAnswerKeepAlive(false);
    Link link;
    auto start = std::chrono::steady_clock::now();
    link.connectTo(peer);
    ASSERT_TRUE(link.recorder.waitCount(2, 10s));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(link.recorder.events()[1], "closed TK30AMP1-0000002A");
    // Closed at the fourth unanswered ping, about four seconds in.
    EXPECT_GE(took, 3500ms);
    EXPECT_LE(took, scaled(7000ms));
    ASSERT_TRUE(peer.waitLinkEnded());
    // Counted after the link has ended, when no further ping can arrive, so the number is exact.
    EXPECT_EQ(pings(peer.messages()), 4);
}

TEST(VorloConnection, AnsweredPingsKeepTheLinkAndCountZeroStopsThem) {
    VorloPeer peer;
    Link link;
    link.connectTo(peer);
    ASSERT_TRUE(link.recorder.waitCount(1));
    ASSERT_TRUE(peer.waitFor([](const auto& got) { return pings(got) >= 2; }, 5s));

    peer.setAnswerKeepAlive(false);
    link.connection.setKeepAliveCount(0);
    std::uint8_t zero = 0;
    // Marks a place in the stream: when the peer has this message, it also has the pings sent
    // before it, and the count taken next is a sound starting point.
    link.connection.sendControl(0, 1, &zero, 1);
    ASSERT_TRUE(peer.waitFor([](const auto& got) { return hasMessage(got, 0, 1, "00"); }));
    int before = pings(peer.messages());
    // A second link that keeps its count and gets no answers is closed at its fourth ping:
    // by then the first would have sent as many, and been closed too.
    VorloPeer silent;
    silent.setAnswerKeepAlive(false);
    Link control;
    control.connectTo(silent);
    ASSERT_TRUE(control.recorder.waitCount(2, 20s));
    EXPECT_EQ(control.recorder.events()[1], "closed TK30AMP1-0000002A");
    EXPECT_LE(pings(peer.messages()), before + 1); // one may have been on its way
    EXPECT_TRUE(link.connection.isConnected());
    // Still just the connected event, so the unanswered pings from before the change led to no
    // closed either.
    EXPECT_EQ(link.recorder.events().size(), 1u);
}

// Five ways to fail, one event each: a refused port, a name in the reserved .invalid domain, the
// short form 127.1, port 0, and 70000, which cut to 16 bits would pass as port 4464.
TEST(VorloConnection, FailedConnectsGiveConnectFailedAndKeepTheDevice) {
    // A port nobody listens on: bind one, then close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    // The port stays 0, so the system picks a free one, which getsockname then reads back.
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), size), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    ::close(fd);
    for (const auto& device :
         {deviceAt("127.0.0.1", ntohs(local.sin_port)), deviceAt("amp.invalid", 4000),
          deviceAt("127.1", 4000), deviceAt("127.0.0.1", 0), deviceAt("127.0.0.1", 70000)}) {
        Link link;
        link.connection.connect(device);
        ASSERT_TRUE(link.recorder.waitCount(1)) << device.address << ":" << device.port;
        EXPECT_EQ(link.recorder.events()[0], "connectfailed TK30AMP1-0000002A");
        EXPECT_EQ(link.connection.device(), device);
        EXPECT_FALSE(link.connection.isActive());
    }
}

TEST(VorloConnection, DisconnectDuringTheConnectTimeOutPostsNothing) {
    // A listener whose one-place queue is taken: further connects wait in SYN_SENT.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), size), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size);
    // The filler's connect below is never accepted, so it keeps the only place occupied until the
    // end of the test.
    ASSERT_EQ(::listen(listener, 0), 0);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&local), size), 0);

    VorloPeer peer;
    Link link;
    // The timeout has to outlast the polling below, or the connect would fail by itself before
    // disconnect is called.
    link.connection.setConnectTimeout(30);
    link.connection.connect(deviceAt("127.0.0.1", ntohs(local.sin_port)));
    const auto waiting = std::chrono::steady_clock::now() + scaled(10s);
    // Polls until the system shows the connect as pending. Without this, disconnect might come
    // before the attempt had begun and would not test an interrupted one.
    while (!connectPending(ntohs(local.sin_port)) && std::chrono::steady_clock::now() < waiting)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(connectPending(ntohs(local.sin_port))) << "no connect under way";
    EXPECT_TRUE(link.connection.isActive());
    EXPECT_FALSE(link.connection.isConnected());
    auto start = std::chrono::steady_clock::now();
    link.connection.disconnect();
    // The disconnect has to break off the waiting connect, not sit out its timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(3s));
    EXPECT_FALSE(link.connection.device());
    // The next connect's event is the first: the one given up posted nothing.

    link.connectTo(peer);
    ASSERT_TRUE(link.recorder.waitCount(1));
    EXPECT_EQ(link.recorder.events()[0], "connected TK30AMP1-0000002A");
    ::close(filler);
    ::close(listener);
}

TEST(VorloConnection, StreamsListenWhileADeviceIsChosen) {
    struct Stream : VorloLinkStream {
        Stream(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
        void startListening() override { log.push_back("start " + name); }
        void stopListening() override { log.push_back("stop " + name); }
        // A reference to the test's list, which is declared outside the inner block because the
        // streams still log while the connection is destroyed.
        std::vector<std::string>& log;
        std::string name;
    };
    std::vector<std::string> log;
    VorloPeer peer;
    {
        Link link;
        link.connection.setStreams(std::make_unique<Stream>(log, "out"),
                                   std::make_unique<Stream>(log, "in"));
        link.connectTo(peer);
        // Connect stops both streams before starting them, even when neither was started, so
        // stopListening must tolerate that. The log has no lock and is read at once: the calls are
        // made before connect returns.
        EXPECT_EQ(log, (std::vector<std::string>{"stop out", "stop in", "start out", "start in"}));
        log.clear();
        link.connection.disconnect();
        EXPECT_EQ(log, (std::vector<std::string>{"stop out", "stop in"}));
        log.clear();
    }
    // Leaving the block destroys the connection, which stops the streams again although disconnect
    // already did.
    EXPECT_EQ(log, (std::vector<std::string>{"stop out", "stop in"}));
}
