// The MIDI client on a real JACK server (dummy driver), with test peers on RtMidi ports and
// jack_midi_dump to see what really left.
#include "FakeMIDIBackend.h"
#include "JackServer.h"
#include "MidiPeer.h"
#include "core/TextConversions.h"
#include "midi/MIDIClient.h"
#include "midi/MIDISystemBackend.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <thread>

using namespace orvant;
using namespace orvant::test;

namespace {

struct JackClientFixture {
    JackServer jack;
    RecordingMIDIDelegate delegate;
    std::unique_ptr<MIDIClient> client;

    JackClientFixture() {
        client = std::make_unique<MIDIClient>(sharedMIDIBackend(), std::chrono::hours(1));
        client->setDelegate(&delegate);
        client->inputPort().setInputDelegate(&delegate);
    }
    ~JackClientFixture() { client.reset(); }

    void send(const std::string& hex) {
        Bytes bytes = hexToBytes(hex);
        client->outputPort().send(bytes.data(), static_cast<long>(bytes.size()));
    }
    std::vector<std::string> inputPaths() {
        std::vector<MIDIEndpointInfo> list;
        client->inputPort().endpoints(list);
        std::vector<std::string> paths;
        for (const auto& e : list)
            paths.push_back(e.index);
        return paths;
    }
    std::vector<std::string> outputPaths() {
        std::vector<MIDIEndpointInfo> list;
        client->outputPort().endpoints(list);
        std::vector<std::string> paths;
        for (const auto& e : list)
            paths.push_back(e.index);
        return paths;
    }
};

// A JACK client of the test's own that notes the server's end: every client of this process
// learns of it the same way. After the end libjack frees it with the others at the next open,
// so it is closed here only while the server lives.
class EndWatch {
public:
    EndWatch() {
        jack_status_t status;
        client_ = jack_client_open(clientName("EndWatch").c_str(), JackNoStartServer, &status);
        if (client_) {
            jack_on_shutdown(
                client_, [](void* self) { static_cast<EndWatch*>(self)->ended_ = true; }, this);
            jack_activate(client_);
        }
    }
    ~EndWatch() {
        if (client_ && !ended_)
            jack_client_close(client_);
    }
    EndWatch(const EndWatch&) = delete;
    EndWatch& operator=(const EndWatch&) = delete;
    bool ended() const { return ended_; }

private:
    jack_client_t* client_ = nullptr;
    std::atomic<bool> ended_{false};
};

std::vector<std::string> hexList(const std::vector<MidiBytes>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(bytesToHex(m.data(), m.size()));
    return out;
}

std::string sysex(std::size_t dataBytes) {
    return "F0" + std::string(dataBytes * 2, '3') + "F7";
}

} // namespace

TEST(MIDIJack, ListsPeerPortsButNeverItsOwn) {
    JackClientFixture f;
    ASSERT_TRUE(f.jack.running());
    const std::string a = clientName("PeerA"), b = clientName("PeerB");
    PeerSource source(a, "out");
    PeerSink sink(b, "in");
    EXPECT_EQ(f.inputPaths(), std::vector<std::string>{a + ":out"});
    EXPECT_EQ(f.outputPaths(), std::vector<std::string>{b + ":in"});

    f.client->inputPort().connect(MIDIEndpointInfo::fromInterfacePath(a + ":out"));
    f.client->outputPort().connect(MIDIEndpointInfo::fromInterfacePath(b + ":in"));
    EXPECT_TRUE(f.delegate.reports().empty());
    EXPECT_EQ(f.jack.connections(a + ":out"), 1);
    EXPECT_EQ(f.jack.connections(b + ":in"), 1);
    // Our own ports now exist on the server, and still do not show.
    EXPECT_EQ(f.inputPaths(), std::vector<std::string>{a + ":out"});
    EXPECT_EQ(f.outputPaths(), std::vector<std::string>{b + ":in"});

    std::vector<MIDIEndpointInfo> list;
    f.client->inputPort().endpoints(list);
    EXPECT_EQ(endpointListText(list), R"([{"MIDIDeviceNameKey":")" + a +
                                          R"(","MIDIEndpointIndexKey":")" + a +
                                          R"(:out","MIDIEndpointUIDKey":")" + a + a +
                                          R"(:out","MIDIEntityNameKey":")" + a + R"("}])");

    f.client->inputPort().disconnect(list[0]);
    f.client->outputPort().disconnectAll();
    EXPECT_TRUE(eventually(
        [&] { return f.jack.connections(a + ":out") == 0 && f.jack.connections(b + ":in") == 0; }));
}

TEST(MIDIJack, WhatLeavesIsParsedIntoWholeMessages) {
    JackClientFixture f;
    MidiDump dump(f.jack, clientName("dump"));
    f.client->outputPort().connect(MIDIEndpointInfo::fromInterfacePath(dump.path()));
    ASSERT_TRUE(f.delegate.reports().empty());

    f.send("F07E7F0601F7");
    f.send("F07E");
    f.send("7F0601F7");
    f.send("903C403C00");
    f.send(sysex(598));
    f.send("F07EF87F0601F7");
    const std::vector<std::string> expected = {
        "F07E7F0601F7", "F07E7F0601F7", "903C40", "903C00", sysex(510), "F8", "F07E7F0601F7",
    };
    EXPECT_EQ(hexList(dump.inbox().waitFor(expected.size())), expected);
}

TEST(MIDIJack, APeerThatDisappearsGivesOneErrorAndComesBackWithAConnect) {
    JackClientFixture f;
    const std::string gone = clientName("Gone");
    auto sink = std::make_unique<PeerSink>(gone, "in");
    PeerSink other(clientName("Stays"), "in");
    auto endpoint = MIDIEndpointInfo::fromInterfacePath(gone + ":in");
    f.client->outputPort().connect(endpoint);
    f.client->outputPort().connect(MIDIEndpointInfo::fromInterfacePath(other.path()));
    f.send("903C40");
    EXPECT_EQ(sink->inbox().waitFor(1).size(), 1u);

    sink.reset();
    f.send("903C41");
    f.send("903C42");
    EXPECT_EQ(f.delegate.reports(),
              std::vector<std::string>{"error " + std::to_string(MIDIResultNoDevice)});
    EXPECT_EQ(other.inbox().waitFor(3).size(), 3u) << "the other output still gets everything";

    f.client->outputPort().connect(endpoint);
    EXPECT_EQ(f.delegate.reports().back(), "outputConnectFailed " + endpoint.uid);
    sink = std::make_unique<PeerSink>(gone, "in");
    f.client->outputPort().connect(endpoint);
    f.send("903C43");
    EXPECT_EQ(hexList(sink->inbox().waitFor(1)), std::vector<std::string>{"903C43"});
    EXPECT_EQ(f.delegate.reports().size(), 2u);
}

// A peer that ends and starts again between two polls: the counts are the same, its ports are
// listed again, but the connections went with the first one.
TEST(MIDIJack, APeerStartedAgainBetweenTwoPollsIsReportedLostAndConnectsAgain) {
    JackClientFixture f;
    const std::string peer = clientName("Again");
    auto sink = std::make_unique<PeerSink>(peer, "in");
    auto source = std::make_unique<PeerSource>(clientName("AgainSrc"), "out");
    const auto out = MIDIEndpointInfo::fromInterfacePath(sink->path());
    const auto in = MIDIEndpointInfo::fromInterfacePath(source->path());
    f.client->outputPort().connect(out);
    f.client->inputPort().connect(in);
    f.client->tick();
    ASSERT_EQ(f.delegate.reports(), std::vector<std::string>{"changed"});
    f.client->tick();
    EXPECT_EQ(f.delegate.reports().size(), 1u) << "nothing lost while both are there";

    const std::string sourceName = source->path().substr(0, source->path().find(':'));
    sink.reset();
    source.reset();
    sink = std::make_unique<PeerSink>(peer, "in");
    source = std::make_unique<PeerSource>(sourceName, "out");
    ASSERT_TRUE(
        eventually([&] { return f.outputPaths() == std::vector<std::string>{sink->path()}; }));
    f.client->tick();
    const std::string lost = "error " + std::to_string(MIDIResultNoDevice);
    EXPECT_EQ(f.delegate.reports(), (std::vector<std::string>{"changed", lost}));
    EXPECT_FALSE(f.client->outputPort().isOpen(out.uid));
    EXPECT_FALSE(f.client->inputPort().isOpen(in.uid));

    f.client->outputPort().connect(out);
    f.send("903C45");
    EXPECT_EQ(hexList(sink->inbox().waitFor(1)), std::vector<std::string>{"903C45"});
}

TEST(MIDIJack, SurvivesTheServerGoingAndUsesItWhenItIsBack) {
    JackClientFixture f;
    const std::string peer = clientName("Peer");
    {
        PeerSink sink(peer, "in");
        PeerSource source(clientName("Peer2"), "out");
        f.client->outputPort().connect(MIDIEndpointInfo::fromInterfacePath(sink.path()));
        f.client->inputPort().connect(MIDIEndpointInfo::fromInterfacePath(source.path()));
        ASSERT_TRUE(f.delegate.reports().empty());
    }
    f.jack.stop();
    // The backend notices, closes everything it had on that server, and lists nothing.
    EXPECT_TRUE(eventually([&] { return f.inputPaths().empty() && f.outputPaths().empty(); }));
    f.send("903C40");
    EXPECT_EQ(f.delegate.reports(),
              std::vector<std::string>{"error " + std::to_string(MIDIResultNoDevice)});

    ASSERT_TRUE(f.jack.start());
    PeerSink sink(peer, "in");
    EXPECT_TRUE(
        eventually([&] { return f.outputPaths() == std::vector<std::string>{sink.path()}; }));
    f.client->outputPort().connect(MIDIEndpointInfo::fromInterfacePath(sink.path()));
    f.send("903C44");
    EXPECT_EQ(hexList(sink.inbox().waitFor(1)), std::vector<std::string>{"903C44"});
}

// Nothing asks the backend while the server is away: libjack learns of the end, and the next
// client this process opens (the fixture's probe of the new server) makes libjack close and
// free the clients it still had on the old one, ours included.
TEST(MIDIJack, SurvivesTheServerRestartingBetweenTwoCalls) {
    JackClientFixture f;
    const std::string peer = clientName("Restart");
    {
        PeerSink sink(peer, "in");
        f.client->outputPort().connect(MIDIEndpointInfo::fromInterfacePath(sink.path()));
        f.send("903C40");
        ASSERT_EQ(sink.inbox().waitFor(1).size(), 1u);
    }
    EndWatch watch;
    f.jack.stop();
    EXPECT_TRUE(eventually([&] { return watch.ended(); })) << "libjack did not learn of the end";
    ASSERT_TRUE(f.jack.start());

    PeerSink sink(peer, "in");
    EXPECT_TRUE(
        eventually([&] { return f.outputPaths() == std::vector<std::string>{sink.path()}; }));
    f.client->outputPort().connect(MIDIEndpointInfo::fromInterfacePath(sink.path()));
    f.send("903C41");
    EXPECT_EQ(hexList(sink.inbox().waitFor(1)), std::vector<std::string>{"903C41"});
}

TEST(MIDIJack, WhatIsSentJustBeforeACloseLeavesOnceAndInOrder) {
    JackClientFixture f;
    PeerSink sink(clientName("Closing"), "in");
    const auto endpoint = MIDIEndpointInfo::fromInterfacePath(sink.path());
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        f.client->outputPort().connect(endpoint);
        const std::string note = "903C" + std::string(i < 16 ? "0" : "") + [&] {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%X", i);
            return std::string(hex);
        }();
        f.send(note);
        expected.push_back(note);
        f.client->outputPort().disconnect(endpoint);
    }
    EXPECT_EQ(f.delegate.reports(), std::vector<std::string>{});
    // A last note after them all marks the end: whatever came twice came before it.
    f.client->outputPort().connect(endpoint);
    f.send("803C00");
    expected.push_back("803C00");
    EXPECT_EQ(hexList(sink.inbox().waitFor(expected.size())), expected) << "nothing comes twice";
    f.client->outputPort().disconnect(endpoint);
}

// On a busy machine a late client can hold our cycles back for longer than a close used to
// wait (200 ms): the note sent just before the close was dropped, and the one before it came
// twice.
TEST(MIDIJack, WhatIsSentJustBeforeACloseLeavesAfterTheCyclesWereHeldBack) {
    JackClientFixture f;
    PeerSink sink(clientName("HeldSink"), "in");
    PeerSource late(clientName("Late"), "out");
    const auto output = MIDIEndpointInfo::fromInterfacePath(sink.path());
    // Fed by the late source, so our client runs after it in each cycle.
    f.client->inputPort().connect(MIDIEndpointInfo::fromInterfacePath(late.path()));
    f.client->outputPort().connect(output);
    ASSERT_TRUE(f.client->outputPort().isOpen(output.uid));
    f.send("903C01");
    ASSERT_EQ(sink.inbox().waitFor(1).size(), 1u);

    late.hold(true);
    ASSERT_TRUE(eventually([&] { return late.holding(); })) << "no cycle held";
    f.send("903C02");
    std::atomic<bool> closing{false}, closed{false};
    std::thread closer([&] {
        closing = true;
        f.client->outputPort().disconnect(output);
        closed = true;
    });
    // Held, once the close has begun, for longer than the 2 s of wall time a close used to
    // wait, and inside the time the server may run no cycle before a close gives up on it: a
    // length of the hold, not a wait for something, so the time scale does not stretch it.
    EXPECT_TRUE(eventually([&] { return closing.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const bool closedWhileHeld = closed;
    late.hold(false);
    closer.join();
    EXPECT_FALSE(closedWhileHeld) << "the close waits for the note to leave";
    EXPECT_EQ(hexList(sink.inbox().waitFor(2)), (std::vector<std::string>{"903C01", "903C02"}));
    EXPECT_EQ(f.delegate.reports(), std::vector<std::string>{});
}
