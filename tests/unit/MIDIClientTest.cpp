/*
 * Drives a MIDIClient against a fake backend whose port lists, refusals and send results the tests
 * set. Calls go in through the client's input and output ports or through tick(); what comes out
 * is read from the messages the backend recorded and the reports the delegate kept. Most tests use
 * a fixture whose poll interval is an hour, so a poll happens where the test calls tick(). Once a
 * client exists, its backend's port lists are changed under the backend's lock. The last two tests
 * bring in real threads: the client's own timer, and two senders at once.
 */
#include "midi/MIDIClient.h"
#include "FakeMIDIBackend.h"
#include "platform/TickCount.h"

#include "MidiPeer.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvant;
using namespace orvant::test;

namespace {

// A client whose own poll stays out of the way; tests call tick() themselves.
struct ClientFixture {
    std::shared_ptr<FakeMIDIBackend> backend = std::make_shared<FakeMIDIBackend>();
    RecordingMIDIDelegate delegate;
    std::unique_ptr<MIDIClient> client;

    // The port lists are filled before the client is built, so it never sees the backend without
    // them.
    explicit ClientFixture(std::vector<std::string> inputs = {},
                           std::vector<std::string> outputs = {}) {
        backend->inputs = std::move(inputs);
        backend->outputs = std::move(outputs);
        client = std::make_unique<MIDIClient>(backend, std::chrono::hours(1));
        // One delegate serves both roles: the client's reports of changes and errors, and the
        // messages the input port receives.
        client->setDelegate(&delegate);
        client->inputPort().setInputDelegate(&delegate);
    }
    // The client was given the delegate's address, so it has to go first. The explicit reset keeps
    // that true even if the members are reordered.
    ~ClientFixture() { client.reset(); }

    MIDIEndpointInfo endpoint(const std::string& path) {
        return MIDIEndpointInfo::fromInterfacePath(path);
    }
    void send(const std::string& hex) {
        Bytes bytes = hexToBytes(hex);
        client->outputPort().send(bytes.data(), static_cast<long>(bytes.size()));
    }
    // Keeps the order of sending, but drops the order between different paths; a test that needs
    // that reads sentMessages() itself.
    std::vector<std::string> sentTo(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& s : backend->sentMessages())
            if (s.path == path)
                out.push_back(s.hex);
        return out;
    }
};

} // namespace

// A uid is the device name followed by the whole path, so "Keys:MIDI 1" gives "Keys" + "Keys:MIDI
// 1". The second endpoints() call passes a list that still holds two entries and must end with
// one: the list is replaced, not added to.
TEST(MIDIClient, ListsEndpointsFromInterfacePaths) {
    ClientFixture f({"TK-30:out", "Keys:MIDI 1"}, {"TK-30:in"});
    std::vector<MIDIEndpointInfo> list;
    f.client->inputPort().endpoints(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (MIDIEndpointInfo{"TK-30", "TK-30", "TK-30TK-30:out", "TK-30:out"}));
    EXPECT_EQ(list[1].uid, "KeysKeys:MIDI 1");
    f.client->outputPort().endpoints(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].index, "TK-30:in");
}

TEST(MIDIClient, ConnectFindsTheDeviceByPathAndReusesAnOpenOne) {
    ClientFixture f({"A:out", "B:out"}, {"A:in", "B:in"});
    // A record kept from an earlier run: the ports have moved since.
    MIDIEndpointInfo kept = f.endpoint("B:out");
    {
        std::lock_guard guard(f.backend->lock());
        f.backend->inputs = {"C:out", "B:out", "A:out"};
    }
    f.client->inputPort().connect(kept);
    EXPECT_TRUE(f.client->inputPort().isOpen("BB:out"));
    EXPECT_TRUE(f.backend->inputOpen("B:out"));

    // Connecting a device that is already open opens its port again: the count goes from 1 to 2,
    // and the input is open afterwards.
    f.client->inputPort().connect(kept);
    EXPECT_EQ(f.backend->opens["B:out"], 2);
    EXPECT_TRUE(f.backend->inputOpen("B:out"));

    f.client->outputPort().connect(f.endpoint("A:in"));
    f.client->outputPort().connect(f.endpoint("A:in"));
    EXPECT_EQ(f.backend->opens["A:in"], 2);
    // Two connects to the same output leave one connection, so the note arrives once, not twice.
    f.send("903C40");
    EXPECT_EQ(f.sentTo("A:in"), std::vector<std::string>{"903C40"});
    EXPECT_TRUE(f.delegate.reports().empty());
}

// Three ways to fail: a path that isn't in the list, a port the backend refuses, and a known
// device name with an unknown path. Each is reported at once, in call order, with the uid that was
// asked for. A refused output isn't left in the list.
TEST(MIDIClient, ConnectFailuresAreReportedWithTheEndpointAskedFor) {
    ClientFixture f({"A:out"}, {"A:in", "R:in"});
    f.backend->refused = {"R:in"};
    MIDIEndpointInfo gone = f.endpoint("Gone:out");
    f.client->inputPort().connect(gone);
    f.client->outputPort().connect(f.endpoint("R:in"));
    // Same device name, other path: no match.
    f.client->outputPort().connect({"A", "A", "AA:other", "A:other"});
    EXPECT_EQ(f.delegate.reports(), (std::vector<std::string>{"inputConnectFailed GoneGone:out",
                                                              "outputConnectFailed RR:in",
                                                              "outputConnectFailed AA:other"}));
    EXPECT_FALSE(f.client->outputPort().isListed("RR:in"));
}

TEST(MIDIClient, AReopenThatFailsForgetsTheDevice) {
    ClientFixture f({"A:out"}, {"A:in"});
    f.client->outputPort().connect(f.endpoint("A:in"));
    f.client->inputPort().connect(f.endpoint("A:out"));
    // Both devices are open at this point. The failed second connect must not leave the earlier
    // connection behind: the output is no longer listed, and the backend's input is closed.
    f.backend->refused = {"A:in", "A:out"};
    f.client->outputPort().connect(f.endpoint("A:in"));
    f.client->inputPort().connect(f.endpoint("A:out"));
    EXPECT_FALSE(f.client->outputPort().isListed("AA:in"));
    EXPECT_FALSE(f.client->inputPort().isOpen("AA:out"));
    EXPECT_FALSE(f.backend->inputOpen("A:out"));
    EXPECT_EQ(f.delegate.reports().size(), 2u);
}

TEST(MIDIClient, ConnectAllOpensEveryDeviceAndReportsEachFailure) {
    ClientFixture f({"A:out", "B:out", "C:out"}, {});
    // The refused ports lie on both sides of B, so this shows that a failure neither stops the
    // loop before B nor hides the later one at C.
    f.backend->refused = {"A:out", "C:out"};
    f.client->inputPort().connectAll();
    EXPECT_TRUE(f.backend->inputOpen("B:out"));
    EXPECT_EQ(f.delegate.reports(),
              (std::vector<std::string>{"inputConnectFailed AA:out", "inputConnectFailed CC:out"}));
    f.client->inputPort().disconnectAll();
    EXPECT_FALSE(f.backend->inputOpen("B:out"));
    // Unknown uid: nothing.
    f.client->inputPort().disconnect(f.endpoint("Z:out"));
}

TEST(MIDIClient, DeliversToEveryOutputInUidOrder) {
    // The ports are listed with B first, but "AA:in" sorts before "BB:in", so A must be served
    // first.
    ClientFixture f({}, {"B:in", "A:in"});
    f.client->outputPort().connectAll();
    f.send("F07E7F0601F7");
    auto sent = f.backend->sentMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "A:in");
    EXPECT_EQ(sent[1].path, "B:in");
    EXPECT_EQ(sent[1].hex, "F07E7F0601F7");

    f.client->outputPort().disconnect(f.endpoint("A:in"));
    f.send("C005");
    EXPECT_EQ(f.sentTo("A:in").size(), 1u);
    EXPECT_EQ(f.sentTo("B:in").size(), 2u);
}

TEST(MIDIClient, ARefusingOutputIsClosedReportedOnceAndSilentUntilConnectedAgain) {
    ClientFixture f({}, {"A:in", "B:in"});
    f.client->outputPort().connectAll();
    // The first send meets result 68, which closes A and makes the one report. The second send no
    // longer tries A, so no second report follows, while B gets both notes. A stays listed though
    // closed, unlike a device whose reopen failed.
    f.backend->sendResult["A:in"] = 68;
    f.send("903C40");
    f.send("903C00");
    EXPECT_EQ(f.delegate.reports(), std::vector<std::string>{"error 68"});
    EXPECT_EQ(f.sentTo("B:in").size(), 2u);
    EXPECT_TRUE(f.client->outputPort().isListed("AA:in"));
    EXPECT_FALSE(f.client->outputPort().isOpen("AA:in"));

    f.backend->sendResult.erase("A:in");
    f.client->outputPort().connect(f.endpoint("A:in"));
    f.send("903C40");
    // Only the note sent after the reconnect is there: what A missed while closed isn't sent
    // later.
    EXPECT_EQ(f.sentTo("A:in"), std::vector<std::string>{"903C40"});
    EXPECT_EQ(f.delegate.reports().size(), 1u);
}

TEST(MIDIClient, SendWithNoOutputOrNoBytesGoesNowhere) {
    ClientFixture f({}, {"A:in"});
    // This start of a System Exclusive message has no output to go to, but the client still
    // collects it. The null pointer and the zero length must add nothing: had the 02 byte been
    // taken, the result would be F0010202F7.
    f.send("F001");
    f.client->outputPort().connectAll();
    f.client->outputPort().send(nullptr, 3);
    const std::uint8_t byte = 0x02;
    f.client->outputPort().send(&byte, 0);
    // The collection begun with no output open goes on.
    f.send("02F7");
    EXPECT_EQ(f.sentTo("A:in"), std::vector<std::string>{"F00102F7"});
}

TEST(MIDIClient, ReceivedEventsReachTheInputDelegateWithTheirTick) {
    ClientFixture f({"A:out"}, {});
    f.client->inputPort().connect(f.endpoint("A:out"));
    // The tick is stamped during receive(), so it must lie between these two readings. Clock (F8)
    // and active sensing (FE) come in as well but don't reach the delegate.
    std::uint32_t before = tickCount();
    f.backend->receive("A:out", hexToBytes("903C7F"));
    f.backend->receive("A:out", hexToBytes("F8"));
    f.backend->receive("A:out", hexToBytes("FE"));
    std::uint32_t after = tickCount();
    ASSERT_EQ(f.delegate.messages, std::vector<std::string>{"903C7F"});
    EXPECT_GE(f.delegate.ticks[0], before);
    EXPECT_LE(f.delegate.ticks[0], after);

    f.client->inputPort().disconnect(f.endpoint("A:out"));
    f.backend->receive("A:out", hexToBytes("903C00"));
    EXPECT_EQ(f.delegate.messages.size(), 1u);
}

TEST(MIDIClient, PollReportsCountChanges) {
    ClientFixture f;
    f.client->tick();
    EXPECT_TRUE(f.delegate.reports().empty()) << "no devices: no change on the first poll";
    {
        std::lock_guard guard(f.backend->lock());
        f.backend->outputs = {"A:in"};
    }
    // The output count goes from 0 to 1, which the first of these polls reports. The second finds
    // the same count and stays silent.
    f.client->tick();
    f.client->tick();
    EXPECT_EQ(f.delegate.reports(), std::vector<std::string>{"changed"});
    {
        std::lock_guard guard(f.backend->lock());
        f.backend->outputs = {"B:in"}; // exchanged: same count, not noticed
    }
    f.client->tick();
    EXPECT_EQ(f.delegate.reports().size(), 1u);
}

TEST(MIDIClient, PollClosesAndReportsOpenDevicesWhosePortWentAndCameBackUnderTheSameCounts) {
    ClientFixture f({"A:out", "B:out"}, {"A:in", "B:in"});
    f.client->inputPort().connectAll();
    f.client->outputPort().connectAll();
    f.client->tick(); // the first poll's change
    ASSERT_EQ(f.delegate.reports(), std::vector<std::string>{"changed"});
    {
        std::lock_guard guard(f.backend->lock());
        // The ports stay in the lists, so the counts remain two and two. A poll that compared
        // counts alone would miss this; the open devices have to be checked as well.
        f.backend->gone = {"A:out", "A:in"};
    }
    // The first poll closes A's input and output and makes one report for both. The second finds
    // nothing more to close.
    f.client->tick();
    f.client->tick();
    EXPECT_EQ(f.delegate.reports(), (std::vector<std::string>{"changed", "error 68"}))
        << "once for both, the counts unchanged";
    EXPECT_FALSE(f.client->inputPort().isOpen("AA:out"));
    EXPECT_FALSE(f.client->outputPort().isOpen("AA:in"));
    EXPECT_TRUE(f.client->outputPort().isOpen("BB:in"));
    f.send("903C40");
    EXPECT_TRUE(f.sentTo("A:in").empty());
    EXPECT_EQ(f.sentTo("B:in").size(), 1u);

    {
        std::lock_guard guard(f.backend->lock());
        f.backend->gone.clear();
    }
    f.client->outputPort().connect(f.endpoint("A:in"));
    // With the port back, this poll must leave the new connection open and add no report.
    f.client->tick();
    f.send("903C41");
    EXPECT_EQ(f.sentTo("A:in"), std::vector<std::string>{"903C41"});
    EXPECT_EQ(f.delegate.reports().size(), 2u);
}

TEST(MIDIClient, AChangeSeenWithoutDelegateIsKeptUntilOneIsSet) {
    auto backend = std::make_shared<FakeMIDIBackend>();
    backend->inputs = {"A:out"};
    MIDIClient client(backend, std::chrono::hours(1));
    // This poll sees the input count go from 0 to 1 with nobody to tell. The later poll sees no
    // new change, so its report can only be the one kept from here.
    client.tick();
    RecordingMIDIDelegate delegate;
    client.setDelegate(&delegate);
    client.tick();
    EXPECT_EQ(delegate.reports(), std::vector<std::string>{"changed"});
    // The delegate is declared after the client and so is destroyed first; clearing it keeps the
    // client from holding a dead pointer.
    client.setDelegate(nullptr);
}

TEST(MIDIClient, TheTimerPollsOnItsOwnThread) {
    auto backend = std::make_shared<FakeMIDIBackend>();
    backend->inputs = {"A:out"};
    RecordingMIDIDelegate delegate;
    auto client = std::make_unique<MIDIClient>(backend, std::chrono::milliseconds(10));
    // The timer may already have polled before this line. The test still holds, because a change
    // seen without a delegate is kept.
    client->setDelegate(&delegate);
    eventually([&] { return !delegate.reports().empty(); });
    auto started = std::chrono::steady_clock::now();
    // Destroying the client must be quick even with its timer running. The reports are read once
    // it is gone, and many polls of an unchanged list still give one "changed".
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, scaled(std::chrono::milliseconds(200)));
    EXPECT_EQ(delegate.reports(), std::vector<std::string>{"changed"});
}

// Thru sends from the MIDI thread while the page sends: each call is parsed as a whole.
TEST(MIDIClient, SendsFromTwoThreadsKeepMessagesWhole) {
    ClientFixture f({}, {"A:in"});
    f.client->outputPort().connectAll();
    auto sender = [&](const std::string& hex) {
        Bytes bytes = hexToBytes(hex);
        for (int i = 0; i < 500; ++i)
            f.client->outputPort().send(bytes.data(), static_cast<long>(bytes.size()));
    };
    // 80 hex digits are 40 data bytes of 55, so this message is 42 bytes long. If the note's bytes
    // got in between, a broken message would show up below.
    std::string sysex = "F0" + std::string(80, '5') + "F7";
    std::thread other(sender, sysex);
    sender("903C40");
    other.join();
    auto sent = f.sentTo("A:in");
    // 500 calls from each thread, one message per call.
    EXPECT_EQ(sent.size(), 1000u);
    for (const auto& hex : sent)
        EXPECT_TRUE(hex == sysex || hex == "903C40") << hex;
}
