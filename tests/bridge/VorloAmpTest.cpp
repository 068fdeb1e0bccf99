/*
 * Plays the page's side against a simulated amplifier in a process of its own: find it, connect,
 * exchange SysEx messages, lose it. Each test starts the simulator, points discovery at it through
 * an environment variable and only then creates the harness. The device JSON from the "found"
 * event is the handle for everything after it, as connect takes it and later events repeat it.
 * Results are checked from both ends, through the page's events and through the simulator's own
 * counters and memory. Several tests also show that nothing was posted, by waiting or by looking
 * at which event comes first.
 */
#include "BridgeHarness.h"
#include "MidiPeer.h"
#include "PageEvents.h"
#include "ScopedEnv.h"
#include "SocketTable.h"
#include "TimeScale.h"
#include "VirtualAmpProcess.h"

#include "core/Json.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

using Event = std::vector<std::string>;

namespace {

// Has to exist before discovery runs, so the tests declare it ahead of the harness.
struct Targets : ScopedEnv {
    explicit Targets(const std::string& targets)
        : ScopedEnv("ORVANT_VORLO_DISCOVERY_TARGETS", targets) {}
};

// Device descriptions contain double quotes themselves. Writing them as a JSON string escapes
// those, and the result is also a valid script literal.
std::string quoted(const std::string& text) {
    return writeJson(Json(text));
}

// A TK-30 data set or data request for a 7-bit address, as hexadecimal text.
std::string sysEx(std::uint8_t command, std::uint32_t address,
                  const std::vector<std::uint8_t>& data) {
    // The address goes out high byte first: 0x30003000 becomes 30 00 30 00. The checksum covers
    // address and data, not the command.
    std::vector<std::uint8_t> body = {
        static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : body)
        sum += b;
    std::string hex = "F07D10000000021E";
    // Two digits and the terminating zero.
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", command);
    hex += byte;
    for (auto b : body) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        hex += byte;
    }
    // Address 30 00 30 00 with data 2A sums to 138, which leaves 10, so the checksum is 118, or
    // 76. The outer remainder turns 128 into 0 when the sum is a multiple of 128, because a SysEx
    // data byte must stay below 80 hexadecimal.
    std::snprintf(byte, sizeof byte, "%02X", (128 - sum % 128) % 128);
    return hex + byte + "F7";
}

// Finds the simulator through the page and answers its device JSON.
std::string discover(BridgeHarness& h) {
    EXPECT_EQ(h.eval("$$vorlo.discovery()"), "undefined");
    auto found = pageEvents(h, "vorlo", 1);
    // Anything but one "found" event with its JSON gives an empty string, which callers have to
    // check before they connect.
    if (found.size() != 1 || found[0].size() != 3 || found[0][1] != "found")
        return "";
    return found[0][2];
}

// A listener whose one-place queue is taken, so a connect to it waits.
struct FullListener {
    FullListener() {
        // The port is left at 0, so the system picks a free one and getsockname writes it back
        // into local. The filler then connects to that address and is never accepted, which keeps
        // the place taken.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        ::bind(listener, reinterpret_cast<sockaddr*>(&local), size);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size);
        ::listen(listener, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&local), size);
        port = ntohs(local.sin_port);
    }
    ~FullListener() {
        ::close(filler);
        ::close(listener);
    }
    // These initialisers run before the constructor's body, which already uses both sockets.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

// Each byte is below 80 hexadecimal, as a 7-bit address requires.
const std::uint32_t kTempAmp = 0x30003000;

// Waits until a "state" counter of the simulator reaches `value`.
bool waitState(VirtualAmpProcess& amp, const std::string& name, long long value) {
    const auto end = std::chrono::steady_clock::now() + scaled(10s);
    // Every round asks the simulator afresh. The counter may jump past the value, so reaching or
    // exceeding it both count.
    while (amp.state()[name] < value) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

TEST(VorloAmp, ThePageFindsTheSimulatorEditsItAndSeesItGo) {
    VirtualAmpProcess amp;
    Targets targets(amp.targets());
    BridgeHarness h;
    EXPECT_EQ(h.eval("$$vorlo.device()"), "");
    const std::string device = discover(h);
    Json parsed = parseJson(device);
    ASSERT_TRUE(parsed.is_object()) << device;
    EXPECT_EQ(parsed["VorloDeviceUIDKey"], "TK30AMP0-00030001");
    EXPECT_EQ(parsed["VorloDeviceNameKey"], "TK-30");
    EXPECT_EQ(parsed["VorloDevicePortNoKey"], amp.controlPort());

    // A connect still waiting when the page disconnects posts nothing; the next one works.
    FullListener full;
    // A copy with only the port changed, so the module tries the same device at an address that
    // does not answer.
    Json waiting = parsed;
    waiting["VorloDevicePortNoKey"] = full.port;
    EXPECT_EQ(h.eval("$$vorlo.connect(" + quoted(writeJson(waiting)) + ")"), "undefined");
    // Disconnecting before the connect is under way would not test giving one up.
    EXPECT_TRUE(eventually([&] { return connectPending(full.port); })) << "no connect under way";
    EXPECT_EQ(h.eval("$$vorlo.disconnect()"), "undefined");

    // The next connect's event is the first: the one given up posted nothing before it.
    EXPECT_EQ(h.eval("$$vorlo.connect(" + quoted(device) + ")"), "undefined");
    // The device is known as soon as connect returns, before the page has taken "connected".
    EXPECT_EQ(h.eval("$$vorlo.device()"), device);
    auto events = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"vorlo", "connected", device}));

    // This is the universal MIDI identity request, addressed to any device. The reply expected
    // below repeats 06 with 02 in place of 01.
    h.eval("$$vorlo.send('F07E7F0601F7')");
    events = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].size(), 4u);
    EXPECT_TRUE(std::regex_match(events[0][2], std::regex("F07E1006027D.*F7"))) << events[0][2];

    h.eval("$$vorlo.send('" + sysEx(0x12, kTempAmp, {0x2A}) + "')");
    // The data is the size wanted, one byte. The write before it causes no event, so the first to
    // arrive is the answer, which has the form of a data set.
    h.eval("$$vorlo.send('" + sysEx(0x11, kTempAmp, {0, 0, 0, 1}) + "')");
    events = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][2], sysEx(0x12, kTempAmp, {0x2A}));
    // Reads the simulator's memory past the link, so the value cannot be an echo from the module.
    EXPECT_EQ(amp.read(kTempAmp, 1), "2A");

    // Count 0: the amplifier is told, and no more pings go out.
    EXPECT_EQ(h.eval("$$vorlo.keepalive(0)"), "0");
    EXPECT_TRUE(eventually([&] { return amp.state()["keepalive"] == 0; }));
    auto before = amp.state();
    // Pings go once a second: by 25 status blocks later (ten a second, on the link too) two
    // would have come.
    ASSERT_TRUE(waitState(amp, "blocks", before["blocks"] + 25)) << amp.state()["blocks"];
    // 25 blocks take about 2.5 seconds. One ping may still have been on its way when the counters
    // were read, a second would mean they go on.
    EXPECT_LE(amp.state()["pings"], before["pings"] + 1);

    amp.kill();
    events = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"vorlo", "closed", device}));
    // Losing the link does not forget the device; that takes a disconnect, which in turn posts no
    // second "closed".
    EXPECT_EQ(h.eval("$$vorlo.device()"), device);
    EXPECT_EQ(h.eval("$$vorlo.disconnect()"), "undefined");
    EXPECT_EQ(h.eval("$$vorlo.device()"), "");
    EXPECT_TRUE(pageEvents(h, "vorlo", 1, 200ms).empty());
}

TEST(VorloAmp, ALinkTheSimulatorBreaksEndsWithClosed) {
    struct Case {
        const char* fault;
        std::chrono::milliseconds atLeast;
    } cases[] = {
        {"no-keepalive", 3500ms}, // closed at the fourth unanswered ping
        {"length-32768", 0ms},
        {"close-mid-message", 0ms},
    };
    for (const auto& c : cases) {
        VirtualAmpProcess amp({"--fault", c.fault});
        Targets targets(amp.targets());
        BridgeHarness h;
        const std::string device = discover(h);
        ASSERT_FALSE(device.empty()) << c.fault;
        auto start = std::chrono::steady_clock::now();
        h.eval("$$vorlo.connect(" + quoted(device) + ")");
        // Both events are awaited together, because a fault may break the link right after it is
        // made. "connected" still has to come first.
        auto events = pageEvents(h, "vorlo", 2);
        auto took = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(events.size(), 2u) << c.fault;
        EXPECT_EQ(events[0], (Event{"vorlo", "connected", device})) << c.fault;
        EXPECT_EQ(events[1], (Event{"vorlo", "closed", device})) << c.fault;
        // The lower bound matters for the missing keepalive alone: it shows that the link was not
        // given up at the first unanswered ping. The other faults have a bound of 0.
        EXPECT_GE(took, c.atLeast) << c.fault;
        EXPECT_LE(took, scaled(8s)) << c.fault;
    }
}

TEST(VorloAmp, DuplicateRepliesGiveOneFoundAndCapsZeroNone) {
    {
        VirtualAmpProcess amp({"--fault", "duplicate-reply"});
        Targets targets(amp.targets());
        BridgeHarness h;
        EXPECT_FALSE(discover(h).empty());
        // discover() stops at the first event, so a second "found" would turn up in this wait.
        EXPECT_TRUE(pageEvents(h, "vorlo", 1, 500ms).empty());
    }
    {
        VirtualAmpProcess amp({"--fault", "caps-0"});
        Targets targets(amp.targets());
        BridgeHarness h;
        h.eval("$$vorlo.discovery()");
        // The request must have reached the simulator first, or the silence checked below would
        // prove nothing.
        eventually([&] { return amp.state()["datagrams"] >= 1; });
        EXPECT_EQ(amp.state()["datagrams"], 1);
        EXPECT_TRUE(pageEvents(h, "vorlo", 1, 500ms).empty());
    }
}
