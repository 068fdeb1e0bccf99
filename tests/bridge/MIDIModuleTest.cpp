// $$midi and $$midix in bare script contexts, on a JACK dummy server with test peers.
#include "BridgeHarness.h"
#include "JackServer.h"
#include "MidiPeer.h"
#include "core/Json.h"
#include "core/TextConversions.h"
#include "midi/MIDIBackend.h"
#include "midi/MIDIEndpointInfo.h"
#include "midi/OwnPortNames.h"
#include "platform/TickCount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace orvant;
using namespace orvant::test;

namespace {

using Event = std::vector<std::string>;

// Cuts at form feeds and keeps empty fields: "midi\fmessage\f903C7F\f12" gives four fields, and an
// empty text gives one empty field. For the last field ff is npos, so the length is far too large
// and substr clamps it to the end of the text.
Event split(const std::string& text) {
    Event fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t ff = text.find('\f', start);
        fields.push_back(text.substr(start, ff - start));
        if (ff == std::string::npos)
            return fields;
        start = ff + 1;
    }
}

// Everything the page has drained so far, looked at by module and type.
class EventLog {
public:
    // The log keeps a reference, so the harness must be declared before it and outlive it.
    explicit EventLog(BridgeHarness& h) : h_(h) {}

    // Reading an event takes it off the page's queue, so each one is stored whatever its type;
    // otherwise a test asking for errors would lose the messages that came before them. An empty
    // text means the queue has run dry.
    void drain() {
        for (std::string text = h_.eval("$$app.getevent()"); !text.empty();
             text = h_.eval("$$app.getevent()"))
            all_.push_back(split(text));
    }
    // Returns matches since the log began, not just new ones, so counts in the tests are running
    // totals: a second "changed" is awaited with a count of 2.
    std::vector<Event> of(const std::string& module, const std::string& type) {
        drain();
        std::vector<Event> out;
        for (const auto& e : all_)
            if (e.size() >= 2 && e[0] == module && e[1] == type)
                out.push_back(e);
        return out;
    }
    // The result can be shorter than count if the limit passes, or longer if several events came
    // together, so callers check the size themselves.
    std::vector<Event> waitFor(const std::string& module, const std::string& type,
                               std::size_t count,
                               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        h_.pumpUntil([&] { return of(module, type).size() >= count; }, limit);
        return of(module, type);
    }

private:
    BridgeHarness& h_;
    std::vector<Event> all_;
};

// The endpoint JSON the page would pass for a port, taken from the module's own list.
std::string endpointOf(BridgeHarness& h, const char* list, const std::string& path) {
    // The path goes into the script unescaped, so it must hold no single quote or backslash. With
    // no matching port, [0] is undefined and so is what JSON.stringify returns; the caller then
    // holds no endpoint JSON, and a connect with it cannot succeed.
    return h.eval(std::string("JSON.stringify(JSON.parse($$midi.") + list +
                  "()).filter(function (e) { return e.MIDIEndpointIndexKey === '" + path +
                  "'; })[0])");
}

// Dumping a string as JSON quotes and escapes it, so endpoint text full of double quotes becomes
// one valid script literal.
std::string js(const std::string& text) {
    return Json(text).dump();
}

std::string hexOf(const MidiBytes& bytes) {
    return bytesToHex(bytes.data(), bytes.size());
}

// Needs a total of at least 2, for the F0 at the front and the F7 at the back. The bytes between
// wrap at 0x80 (index 127 holds 7F, index 128 holds 00), since a higher value would be read as a
// status byte and end the message early.
MidiBytes sysex(std::size_t total) {
    MidiBytes bytes(total);
    bytes.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < total; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 0x80);
    bytes.back() = 0xF7;
    return bytes;
}

} // namespace

// The comparison covers order as well as names. $$midix has client and thru, and lacks server.
TEST(MIDIModule, MethodTables) {
    BridgeHarness h;
    EXPECT_EQ(h.eval("Object.keys($$midi).join()"),
              "inconnect,indisconnect,inendpoints,outconnect,outdisconnect,outendpoints,panel,send,"
              "server");
    EXPECT_EQ(
        h.eval("Object.keys($$midix).join()"),
        "client,inconnect,indisconnect,inendpoints,outconnect,outdisconnect,outendpoints,panel,"
        "send,thru");
}

TEST(MIDIModule, WithoutAnyMidiSystemListsAreEmptyAndConnectsFail) {
    NoMidiSystem none;
    BridgeHarness h;
    EventLog log(h);
    EXPECT_EQ(h.eval("$$midi.inendpoints()"), "[]");
    EXPECT_EQ(h.eval("$$midi.outendpoints()"), "[]");
    EXPECT_EQ(h.eval("$$midi.server()"), "");
    // There is no list to take an endpoint from, so one is built from a path. Its text has to come
    // back unchanged in the failure events.
    const std::string ep = endpointText(MIDIEndpointInfo::fromInterfacePath("TK-30:out"));
    EXPECT_EQ(h.eval("$$midi.inconnect(" + js(ep) + ")"), "undefined");
    h.eval("$$midi.outconnect(" + js(ep) + ")");
    h.eval("$$midi.inconnect(); $$midi.send('903C40'); $$midi.send()");
    auto failed = log.of("midi", "connectfailed");
    // One failure for the input and one for the output; the event does not say which, so the two
    // are equal. The calls without arguments and the send with nothing connected must add none.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0], (Event{"midi", "connectfailed", ep}));
    EXPECT_EQ(failed[1], failed[0]);

    // A server that appears later is used; none was started meanwhile.
    EXPECT_FALSE(none.serverAppeared());
    // Starts under the name the absent server was looked for by, with the same harness still
    // running, so the module has to recover without being rebuilt.
    JackServer jack(none.serverName());
    ASSERT_TRUE(jack.running());
    PeerSource peer(clientName("Late"), "out");
    EXPECT_EQ(log.waitFor("midi", "changed", 1).size(), 1u);
    EXPECT_NE(h.eval("$$midi.inendpoints()").find(peer.path()), std::string::npos);
    // jackd's own libjack: the DEVICE page says JACK (PipeWire's shows in the e2e test).
    EXPECT_EQ(h.eval("$$midi.server()"), "JACK");
}

TEST(MIDIModule, APageOpensNoMidiClientBeforeItFirstCallsTheModule) {
    JackServer jack;
    PeerSource peer(clientName("Early"), "out");
    BridgeHarness h;
    EventLog log(h);
    h.eval("document.title = 'blank'");
    // Longer than the count poll's period (1 s), which opens the MIDI system: a length of
    // time that shows nothing happened, not a wait for something, so it is not stretched.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The peer was there before the page, so the missing client cannot be put down to having
    // nothing to find.
    EXPECT_FALSE(jack.clientExists(ownMIDIClientName()));

    EXPECT_NE(h.eval("$$midi.inendpoints()").find(peer.path()), std::string::npos);
    EXPECT_TRUE(jack.clientExists(ownMIDIClientName()));
    // The poll runs from the first call on.
    EXPECT_EQ(log.waitFor("midi", "changed", 1).size(), 1u);
}

TEST(MIDIModule, ReceivedBytesBecomeMessageEvents) {
    JackServer jack;
    BridgeHarness h;
    EventLog log(h);
    PeerSource peer(clientName("Keys"), "out");
    std::string ep = endpointOf(h, "inendpoints", peer.path());
    h.eval("$$midi.inconnect(" + js(ep) + ")");
    ASSERT_TRUE(log.of("midi", "connectfailed").empty());

    // The two readings bracket the send, so the tick in the event must come from the same clock
    // and be taken on arrival.
    std::uint32_t before = tickCount();
    // F8 (timing clock) and FE (active sensing) go first. The note is then the first and sole
    // message event, which shows that these two were dropped.
    peer.send({0xF8});
    peer.send({0xFE});
    peer.send({0x90, 0x3C, 0x7F});
    auto messages = log.waitFor("midi", "message", 1);
    std::uint32_t after = tickCount();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].size(), 4u);
    EXPECT_EQ(messages[0][2], "903C7F");
    std::uint32_t tick = static_cast<std::uint32_t>(std::stoul(messages[0][3]));
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);

    // 1,000 bytes of system exclusive come in pieces of at most 512 that join to the whole.
    MidiBytes whole = sysex(1000);
    peer.send(whole);
    std::string joined;
    h.pumpUntil([&] {
        // Each pass rebuilds the text from the whole log, so it must start empty or pieces would
        // be joined twice.
        joined.clear();
        auto all = log.of("midi", "message");
        // Entry 0 is the note from above; the system exclusive starts at 1. Two hex digits a byte
        // make 512 bytes 1024 characters.
        for (std::size_t i = 1; i < all.size(); ++i) {
            EXPECT_LE(all[i][2].size(), 1024u);
            joined += all[i][2];
        }
        return joined.size() >= whole.size() * 2;
    });
    EXPECT_EQ(joined, hexOf(whole));
    // The note and at least two pieces, as 1,000 bytes do not fit in one of 512.
    EXPECT_GE(log.of("midi", "message").size(), 3u);

    h.eval("$$midi.indisconnect(" + js(ep) + ")");
    // Read without waiting, so the connection must be gone by the time the call returns.
    EXPECT_EQ(jack.connections(peer.path()), 0);
}

TEST(MIDIModule, SendReachesTheDeviceAsParsedMessages) {
    JackServer jack;
    BridgeHarness h;
    MidiDump dump(jack, clientName("dump"));
    std::string ep = endpointOf(h, "outendpoints", dump.path());
    h.eval("$$midi.outconnect(" + js(ep) + ")");
    // Five sends' worth of cases in four calls: lower-case hex, one system exclusive split over
    // two calls, and running status. In 903C403C00 the second note has no status byte of its own
    // and takes over the 90, giving 903C40 and 903C00.
    h.eval("$$midi.send('f07e7f0601f7'); $$midi.send('F07E'); $$midi.send('7F0601F7');"
           "$$midi.send('903C403C00')");
    EXPECT_EQ(dump.inbox().waitFor(4).size(), 4u);
    auto got = dump.inbox().messages();
    std::vector<std::string> hex;
    for (const auto& m : got)
        hex.push_back(hexOf(m));
    EXPECT_EQ(hex, (std::vector<std::string>{"F07E7F0601F7", "F07E7F0601F7", "903C40", "903C00"}));

    // A malformed endpoint fails the call and changes nothing.
    EXPECT_EQ(h.eval("$$midi.outdisconnect('{}')"), "throw:system exception");
    EXPECT_EQ(h.eval("$$midi.outconnect('not json')"), "throw:system exception");
    h.eval("$$midi.outdisconnect()");
    EXPECT_TRUE(eventually([&] { return jack.connections(dump.path()) == 0; }));
}

TEST(MIDIModule, AVanishedPeerGivesOneErrorThenConnectsAgain) {
    JackServer jack;
    BridgeHarness h;
    EventLog log(h);
    const std::string name = clientName("Amp");
    // Held by pointer so that the peer can go away in mid-test and return under the same name,
    // which gives it the same path.
    auto sink = std::make_unique<PeerSink>(name, "in");
    std::string ep = endpointOf(h, "outendpoints", sink->path());
    h.eval("$$midi.outconnect(" + js(ep) + ")");
    h.eval("$$midi.send('903C40')");
    ASSERT_EQ(sink->inbox().waitFor(1).size(), 1u);

    sink.reset();
    // Two sends into the gap must yield a single error, not one for each send.
    h.eval("$$midi.send('903C41'); $$midi.send('903C42')");
    EXPECT_EQ(log.of("midi", "error"),
              (std::vector<Event>{{"midi", "error", std::to_string(MIDIResultNoDevice)}}));

    // While it is away a connect fails; once it is back the same endpoint works again.
    h.eval("$$midi.outconnect(" + js(ep) + ")");
    EXPECT_EQ(log.of("midi", "connectfailed"), (std::vector<Event>{{"midi", "connectfailed", ep}}));
    sink = std::make_unique<PeerSink>(name, "in");
    h.eval("$$midi.outconnect(" + js(ep) + "); $$midi.send('903C43')");
    ASSERT_EQ(sink->inbox().waitFor(1).size(), 1u);
    EXPECT_EQ(hexOf(sink->inbox().messages()[0]), "903C43");
    // The log counts from the start of the test, so totals still at 1 show that reconnecting and
    // sending added no failure.
    EXPECT_EQ(log.of("midi", "error").size(), 1u);
    EXPECT_EQ(log.of("midi", "connectfailed").size(), 1u);
}

// The client's poll (once a second) finds it; how soon is the poll's period, not a limit a busy
// machine could miss here.
TEST(MIDIModule, ANewPortIsReportedOnceByThePoll) {
    JackServer jack;
    BridgeHarness h;
    EventLog log(h);
    // The page uses MIDI, which starts the poll; then a port comes.
    EXPECT_EQ(h.eval("$$midi.inendpoints()"), "[]");
    // Made after the first call, so that the port is a change from the list the page has already
    // seen.
    PeerSource peer(clientName("New"), "out");
    ASSERT_EQ(log.waitFor("midi", "changed", 1, std::chrono::seconds(4)).size(), 1u);
    EXPECT_EQ(log.of("midi", "changed").size(), 1u);
}

TEST(MIDIModule, MidixClientsAreMadeOnceAndCheckedById) {
    JackServer jack;
    BridgeHarness h;
    EventLog log(h);
    const std::string ep = endpointText(MIDIEndpointInfo::fromInterfacePath("Gone:out"));
    EXPECT_EQ(h.eval("$$midix.inconnect(1, " + js(ep) + ")"), "throw:system exception");
    // The argument is a number of clients: 2 makes ids 0 and 1. The later call with 3 adds
    // nothing, so id 2 is still refused below, while id 1, refused above, is now accepted.
    h.eval("$$midix.client(2); $$midix.client(3)");
    EXPECT_EQ(h.eval("$$midix.inconnect(2, " + js(ep) + ")"), "throw:system exception");
    EXPECT_EQ(h.eval("$$midix.thru(-1, true)"), "throw:system exception");
    // A valid id with an absent port does not throw; the failure arrives as an event that names
    // the client before the endpoint.
    EXPECT_EQ(h.eval("$$midix.inconnect(1, " + js(ep) + ")"), "undefined");
    EXPECT_EQ(log.of("midix", "connectfailed"),
              (std::vector<Event>{{"midix", "connectfailed", "1", ep}}));
    // Too few arguments: nothing.
    EXPECT_EQ(h.eval("$$midix.send(5); $$midix.thru(0); $$midix.inconnect(); $$midix.client()"),
              "undefined");
    EXPECT_EQ(h.eval("$$midix.inendpoints()"), h.eval("$$midi.inendpoints()"));
}

TEST(MIDIModule, MidixThruGoesToTheSameClientsOutputsOnly) {
    JackServer jack;
    BridgeHarness h;
    EventLog log(h);
    PeerSource source(clientName("Src"), "out");
    MidiDump dump0(jack, clientName("dump0"));
    MidiDump dump1(jack, clientName("dump1"));
    h.eval("$$midix.client(2)");
    h.eval("$$midix.inconnect(0, " + js(endpointOf(h, "inendpoints", source.path())) + ")");
    h.eval("$$midix.outconnect(0, " + js(endpointOf(h, "outendpoints", dump0.path())) + ")");
    h.eval("$$midix.outconnect(1, " + js(endpointOf(h, "outendpoints", dump1.path())) + ")");
    h.eval("$$midix.thru(0, true)");
    ASSERT_TRUE(log.of("midix", "connectfailed").empty());

    // At 300 bytes the message stays under the 512-byte piece size, so exactly one event is
    // expected. Its client id is field 2 and its bytes field 3, one place later than in $$midi
    // events.
    MidiBytes whole = sysex(300);
    source.send(whole);
    auto out0 = dump0.inbox().waitFor(1);
    ASSERT_EQ(out0.size(), 1u);
    EXPECT_EQ(out0[0], whole);
    auto messages = log.waitFor("midix", "message", 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][2], "0");
    EXPECT_EQ(messages[0][3], hexOf(whole));

    // Client 1's output gets only what client 1 sends.
    h.eval("$$midix.send(1, '903C40')");
    auto out1 = dump1.inbox().waitFor(1);
    // Had client 0's thru leaked here, the 300-byte message would have come first and failed the
    // comparison below.
    ASSERT_EQ(out1.size(), 1u);
    EXPECT_EQ(hexOf(out1[0]), "903C40");

    // One device change, one event, although both clients poll.
    ASSERT_EQ(log.waitFor("midix", "changed", 1).size(), 1u);
    // Added after the first event has been seen, so that the second can be put down to this port.
    PeerSource another(clientName("Another"), "out");
    ASSERT_EQ(log.waitFor("midix", "changed", 2).size(), 2u);
    // The plain module polls on its own, and on a busy machine later.
    EXPECT_EQ(log.waitFor("midi", "changed", 2).size(), 2u);
    // Client 1 has polled since the change too.
    log.waitFor("midix", "changed", 3, std::chrono::milliseconds(1200));
    // The wait above asks for a third event that must not come, so it lasts its full 1200 ms,
    // longer than the one-second poll period.
    EXPECT_EQ(log.of("midix", "changed").size(), 2u);
    EXPECT_EQ(log.of("midi", "changed").size(), 2u);
}

TEST(MIDIModule, PanelStartsTheSoundSettingsWhenThereAreAny) {
    BridgeHarness h;
    namespace fs = std::filesystem;
    fs::path bin = fs::path(std::getenv("HOME")) / "bin";
    fs::create_directories(bin);
    fs::path marker = fs::path(std::getenv("HOME")) / "started";
    {
        // The inner block closes the file before anything runs it; until then the text may still
        // sit in the stream's buffer. The script appends one line to the marker at each start.
        std::ofstream script(bin / "pavucontrol");
        script << "#!/bin/sh\necho \"$0 $*\" >> " << marker.string() << "\n";
    }
    fs::permissions(bin / "pavucontrol", fs::perms::owner_all);
    // PATH is copied because the pointer from getenv may not survive setenv. The desktop's value
    // is copied too, and its pointer serves later just to tell whether it was set.
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    std::string savedDesktop = desktop ? desktop : "";
    unsetenv("XDG_CURRENT_DESKTOP");

    // The stub's folder comes first, so it is found ahead of an installed pavucontrol.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(h.eval("$$midi.panel(); $$midix.panel()"), "undefined");
    // The programs run apart from the test, so it waits for two lines, one for each module's panel
    // call.
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(marker);
        std::string a, b;
        return std::getline(in, a) && std::getline(in, b);
    }));
    fs::remove(bin / "pavucontrol");
    // The path now holds just the emptied folder, so there is nothing to start, and the call must
    // still return quietly.
    setenv("PATH", bin.string().c_str(), 1);
    EXPECT_EQ(h.eval("$$midi.panel()"), "undefined");

    // The environment belongs to the whole process, so later tests would inherit the changes.
    setenv("PATH", savedPath.c_str(), 1);
    if (desktop)
        setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
}
