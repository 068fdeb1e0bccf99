/*
 * Runs $$vorlo from page script against VorloPeer, which stands in for the amplifier. A test
 * evaluates a call in the harness, then looks at the page events that follow, or at the messages
 * and links the peer has counted. Discovery takes its targets from the environment, so a test that
 * uses it makes the peer, then Targets, before the call; the others write the device JSON by hand
 * and connect with it. An unreachable device is told by a later event, while a text that is no
 * device throws from connect() itself.
 */
#include "BridgeHarness.h"
#include "PageEvents.h"
#include "ScopedEnv.h"
#include "VorloPeer.h"

#include "core/Json.h"
#include "core/TextConversions.h"
#include "modules/vorlo/VorloServices.h"
#include "net/Socket.h"
#include "net/VorloAudioInputStream.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <thread>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

using Event = std::vector<std::string>;

namespace {

// Discovery aimed at the peer only, for the life of one test.
struct Targets : ScopedEnv {
    // The peer's targets are read once, here, so the peer has to be constructed first.
    explicit Targets(const VorloPeer& peer)
        : ScopedEnv("ORVANT_VORLO_DISCOVERY_TARGETS", peer.targets()) {}
};

// Looks through the whole list the peer hands over, so messages sent earlier or in between do not
// disturb a match. The payload must match in full, and `hex` is written in upper case.
bool hasMessage(VorloPeer& peer, std::uint8_t type, std::uint8_t index, const std::string& hex) {
    return peer.waitFor([&](const auto& got) {
        for (const auto& m : got)
            if (m.type == type && m.index == index &&
                bytesToHex(m.payload.data(), m.payload.size()) == hex)
                return true;
        return false;
    });
}

// Makes a script literal out of any text. Device JSON is full of quotes, which have to be escaped
// to pass as one string argument: {"a":1} becomes "{\"a\":1}".
std::string quoted(const std::string& text) {
    return writeJson(Json(text));
}

} // namespace

TEST(Vorlo, APageFindsConnectsTalksAndSeesTheLinkClose) {
    VorloPeer peer;
    Targets targets(peer);
    // Two replies with one name and the same number 42, which shows up in the uid as hexadecimal
    // 0000002A.
    peer.setReplies({peer.reply("TK30AMP1", 42), peer.reply("TK30AMP1", 42)});
    BridgeHarness h;
    EXPECT_EQ(h.eval("Object.keys($$vorlo).join()"),
              "connect,device,disconnect,discovery,inputmode,keepalive,send,timeout");
    EXPECT_EQ(h.eval("$$vorlo.device()"), "");
    EXPECT_EQ(h.eval("$$vorlo.timeout()"), "5");
    EXPECT_EQ(h.eval("$$vorlo.keepalive()"), "3");
    // Without a link nothing is sent and nothing fails.
    EXPECT_EQ(h.eval("$$vorlo.send('C005')"), "undefined");

    EXPECT_EQ(h.eval("$$vorlo.discovery()"), "undefined");
    auto found = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].size(), 3u);
    EXPECT_EQ(found[0][1], "found");
    const std::string device = found[0][2];
    // Compared as exact text, because the page hands this same string back to connect() and later
    // events repeat it. Only the port varies from run to run.
    EXPECT_EQ(device, "{\"VorloDeviceAddressKey\":\"127.0.0.1\",\"VorloDeviceCapsKey\":1,"
                      "\"VorloDeviceImageKey\":2,\"VorloDeviceManufacturerKey\":\"Tarvik\","
                      "\"VorloDeviceNameKey\":\"TK-30\",\"VorloDevicePortNoKey\":" +
                          std::to_string(peer.controlPort()) +
                          ",\"VorloDeviceStatusKey\":3,\"VorloDeviceUIDKey\":"
                          "\"TK30AMP1-0000002A\",\"VorloDeviceVersionKey\":\"1.0.0\"}");
    // Both replies must be through before silence proves anything; otherwise the second could
    // simply be late.
    ASSERT_TRUE(peer.waitRepliesDone(2));
    EXPECT_TRUE(pageEvents(h, "vorlo", 1, 200ms).empty()); // the second reply is the same uid

    EXPECT_EQ(h.eval("$$vorlo.connect(" + quoted(device) + ")"), "undefined");
    EXPECT_EQ(h.eval("$$vorlo.device()"), device);
    auto events = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"vorlo", "connected", device}));

    EXPECT_EQ(h.eval("$$vorlo.send('C005')"), "undefined");
    // Four zero bytes of time, then one USB-MIDI style packet: 0C for a program change on cable 0,
    // the two bytes C0 05, and a 00 that fills the packet to four bytes.
    EXPECT_TRUE(hasMessage(peer, 2, 0, "000000000CC00500"));
    EXPECT_EQ(h.eval("$$vorlo.inputmode(259)"), "undefined");
    // 259 is 0x103 and one byte travels, the low one, 03. The input stream keeps the full 259, as
    // the next check shows.
    EXPECT_TRUE(hasMessage(peer, 4, 11, "03"));
    EXPECT_EQ(h.registry().group<VorloServices>().audioInput().inputMode(), 259);
    EXPECT_EQ(h.eval("$$vorlo.keepalive(0)"), "0");
    EXPECT_TRUE(hasMessage(peer, 0, 1, "00"));
    EXPECT_EQ(h.eval("$$vorlo.timeout(2)"), "2");
    EXPECT_EQ(h.eval("$$vorlo.timeout()"), "2");

    // The leading 0, 0, 0, 9 reaches the page as "9". Packet 09 carries the three bytes 90 3C 7F,
    // while 04 opens a system exclusive with F0 7D 10 that stays unfinished here.
    peer.sendMessage(2, 0, {0, 0, 0, 9, 0x09, 0x90, 0x3C, 0x7F, 0x04, 0xF0, 0x7D, 0x10});
    // Packet 06 ends the exclusive with two bytes, 00 F7, so the page gets a single message joined
    // from both blocks: F07D1000F7.
    peer.sendMessage(2, 0, {0, 0, 0, 9, 0x06, 0x00, 0xF7, 0x00});
    events = pageEvents(h, "vorlo", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Event{"vorlo", "message", "903C7F", "9"}));
    EXPECT_EQ(events[1], (Event{"vorlo", "message", "F07D1000F7", "9"}));

    peer.closeLink();
    events = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"vorlo", "closed", device}));
    // A link closed by the other side leaves the device remembered; disconnect() is what clears
    // it, and it tells no second "closed".
    EXPECT_EQ(h.eval("$$vorlo.device()"), device);

    EXPECT_EQ(h.eval("$$vorlo.disconnect()"), "undefined");
    EXPECT_EQ(h.eval("$$vorlo.device()"), "");
    EXPECT_TRUE(pageEvents(h, "vorlo", 1, 200ms).empty());
}

TEST(Vorlo, ADeviceThatIsNotOneFailsConnectAndLeavesTheLink) {
    VorloPeer peer;
    BridgeHarness h;
    Json device = {{"VorloDeviceAddressKey", "127.0.0.1"},
                   {"VorloDeviceCapsKey", 1},
                   {"VorloDeviceImageKey", 0},
                   {"VorloDeviceManufacturerKey", ""},
                   {"VorloDeviceNameKey", "TK-30"},
                   {"VorloDevicePortNoKey", peer.controlPort()},
                   {"VorloDeviceStatusKey", 0},
                   {"VorloDeviceUIDKey", "TK30AMP1-0000002A"},
                   {"VorloDeviceVersionKey", ""}};
    const std::string good = writeJson(device);
    EXPECT_EQ(h.eval("$$vorlo.connect(" + quoted(good) + ")"), "undefined");
    ASSERT_EQ(pageEvents(h, "vorlo", 1).size(), 1u);

    Json missing = device;
    missing.erase("VorloDeviceNameKey");
    // The port as a string instead of a number: the member is there but has the wrong kind.
    Json wrongKind = device;
    wrongKind["VorloDevicePortNoKey"] = "4000";
    for (const std::string& bad : {std::string("not json"), std::string(""), writeJson(missing),
                                   writeJson(wrongKind), std::string("[1,2]")}) {
        EXPECT_EQ(h.eval("$$vorlo.connect(" + quoted(bad) + ")"), "throw:system exception") << bad;
        EXPECT_EQ(h.eval("$$vorlo.device()"), good) << bad;
    }
    // Still the one link of the good connect: no bad text opened another or ended the first.
    EXPECT_EQ(peer.links(), 1);
    EXPECT_TRUE(pageEvents(h, "vorlo", 1, 200ms).empty());
}

TEST(Vorlo, AnAmplifierThatCannotBeReachedGivesConnectFailed) {
    VorloPeer peer;
    BridgeHarness h;
    // The .invalid domain is reserved and never resolves, so the failure does not depend on which
    // ports happen to be free.
    Json device = {{"VorloDeviceAddressKey", "amp.invalid"},
                   {"VorloDeviceCapsKey", 1},
                   {"VorloDeviceImageKey", 0},
                   {"VorloDeviceManufacturerKey", ""},
                   {"VorloDeviceNameKey", "TK-30"},
                   {"VorloDevicePortNoKey", 4000},
                   {"VorloDeviceStatusKey", 0},
                   {"VorloDeviceUIDKey", "TK30AMP1-0000002A"},
                   {"VorloDeviceVersionKey", ""}};
    const std::string text = writeJson(device);
    EXPECT_EQ(h.eval("$$vorlo.connect(" + quoted(text) + ")"), "undefined");
    auto events = pageEvents(h, "vorlo", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{"vorlo", "connectfailed", text}));
    // The device is kept after a failed connect too.
    EXPECT_EQ(h.eval("$$vorlo.device()"), text);
}

TEST(Vorlo, TeardownEndsTheLinkAndDiscoveryQuicklyAndSilently) {
    VorloPeer peer;
    Targets targets(peer);
    auto start = std::chrono::steady_clock::now();
    {
        // The harness lives in an inner scope so that its destruction counts in the time measured,
        // while the peer outlives it.
        BridgeHarness h;
        h.eval("$$vorlo.discovery()");
        // Discovery must have reached the peer before its listener port is used below.
        ASSERT_TRUE(peer.waitDatagrams(1));
        // A connection that sends nothing keeps a reply reading.
        Socket silent;
        ASSERT_TRUE(silent.timedConnect(htonl(INADDR_LOOPBACK), peer.listenerPort(), 2000));
        Json device = {{"VorloDeviceAddressKey", "127.0.0.1"},
                       {"VorloDeviceCapsKey", 1},
                       {"VorloDeviceImageKey", 0},
                       {"VorloDeviceManufacturerKey", ""},
                       {"VorloDeviceNameKey", "TK-30"},
                       {"VorloDevicePortNoKey", peer.controlPort()},
                       {"VorloDeviceStatusKey", 0},
                       {"VorloDeviceUIDKey", "TK30AMP1-0000002A"},
                       {"VorloDeviceVersionKey", ""}};
        h.eval("$$vorlo.connect(" + quoted(writeJson(device)) + ")");
        ASSERT_EQ(pageEvents(h, "vorlo", 1).size(), 1u);
        ASSERT_TRUE(peer.waitLinks(1));

        // A weak pointer watches the registry without keeping it alive, which would defeat the
        // expiry check.
        std::weak_ptr<NativeObjects> registry = h.registryPtr();
        h.message("cef_shutdown");
        h.releaseContext(h.newContext());
        ASSERT_TRUE(registry.expired());
        EXPECT_TRUE(peer.waitLinkEnded(1s));
        // next() answers an empty string once the queue is drained. rfind with position 0 matches
        // only at the start, so this finds events of the vorlo group and no others.
        for (std::string event = h.queue().next(); !event.empty(); event = h.queue().next())
            EXPECT_EQ(event.rfind("vorlo", 0), std::string::npos) << event;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(3s));
}
