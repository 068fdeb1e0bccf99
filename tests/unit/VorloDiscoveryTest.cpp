/*
 * Runs VorloDiscovery against VorloPeer objects on loopback. The discovery sends a datagram to the
 * configured targets, and amplifiers answer by connecting to its TCP listener and sending an
 * 84-byte reply. The tests act as those amplifiers, through the peer or with plain sockets, and
 * check which replies become devices, how long a silent connection is kept, how many replies run
 * at once and that the end is quick. Found collects the reported devices under a lock, for the
 * test thread to wait on.
 */
#include "ScopedEnv.h"
#include "TempHome.h"
#include "VorloPeer.h"

#include "net/Socket.h"
#include "net/VorloDiscovery.h"
#include "net/VorloDiscoveryDelegate.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

class Found : public VorloDiscoveryDelegate {
public:
    void found(const VorloDevice& device) override {
        {
            std::lock_guard guard(lock_);
            // Keeps adding across discoveries, unlike the discovery's own list, which starts empty
            // each time.
            devices_.push_back(device);
        }
        changed_.notify_all();
    }
    bool waitCount(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, orvant::test::scaled(limit),
                                 [&] { return devices_.size() >= count; });
    }
    std::vector<VorloDevice> devices() {
        std::lock_guard guard(lock_);
        return devices_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<VorloDevice> devices_;
};

// Discovery aimed at one or more peers only.
struct Discovery {
    explicit Discovery(const std::string& targets)
        : setting(VorloDiscovery::kTargetsSetting, targets) {
        // Created in the body, when the setting and the temporary home are already in place.
        discovery = std::make_unique<VorloDiscovery>();
        discovery->setDelegate(&found);
    }
    // Ends the discovery while its delegate, the setting and the home still exist.
    ~Discovery() { discovery.reset(); }
    TempHome home;
    ScopedEnv setting;
    Found found;
    std::unique_ptr<VorloDiscovery> discovery;
};

// True when the host closed the connection within the limit (stretched by the time scale).
bool closedByHost(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    // Readable with nothing to read means the end of the stream (0) or a reset (negative). A byte
    // that does arrive counts as not closed.
    return ::poll(&p, 1, static_cast<int>(scaled(limit).count())) == 1 &&
           ::recv(fd, &byte, 1, 0) <= 0;
}

// How many of the connections the host has closed, once `count` of them are (or the limit
// has passed).
int closedByHost(const std::vector<std::unique_ptr<Socket>>& sockets, int count) {
    const auto end = std::chrono::steady_clock::now() + scaled(10s);
    for (;;) {
        // Counted afresh each round: a socket that has reached its end keeps reporting it, so it
        // must not be added to an earlier sum.
        int closed = 0;
        for (const auto& s : sockets)
            closed += closedByHost(s->socket(), 0ms);
        if (closed >= count || std::chrono::steady_clock::now() > end)
            return closed;
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

TEST(VorloDiscovery, EachAmplifierIsFoundOncePerDiscovery) {
    VorloPeer peer;
    auto good = peer.reply("TK30AMP1", 42);
    auto noCaps = peer.reply("TK30AMP2", 43, 0);
    auto wrongTag = peer.reply("TK30AMP3", 44);
    // Turns the tag VLDPv1 into VLDPv2.
    wrongTag[4] = 'v';
    wrongTag[5] = '2';
    auto noPort = peer.reply("TK30AMP4", 45);
    noPort[6] = noPort[7] = 0;
    auto shortReply = peer.reply("TK30AMP5", 46);
    // One byte short of a full reply.
    shortReply.resize(83);
    peer.setReplies({good, noCaps, wrongTag, good, noPort, shortReply});

    Discovery d(peer.targets());
    d.discovery->discover();
    // Waits for all six replies, not for the first device, so that a wrongly accepted or repeated
    // one would already be in the list.
    ASSERT_TRUE(peer.waitRepliesDone(6));
    auto found = d.found.devices();
    ASSERT_EQ(found.size(), 1u);
    const VorloDevice& device = found[0];
    EXPECT_EQ(device.address, "127.0.0.1");
    EXPECT_EQ(device.port, peer.controlPort());
    EXPECT_EQ(device.uid, "TK30AMP1-0000002A");
    EXPECT_EQ(device.caps, 1);
    EXPECT_EQ(device.name, "TK-30");
    EXPECT_EQ(d.discovery->devices(), found);

    // A new discovery empties the list and listens on a new port.
    std::uint16_t firstListener = peer.listenerPort();
    d.discovery->discover();
    ASSERT_TRUE(peer.waitRepliesDone(12));
    // One report from each discovery, so a device known from the first is reported again by the
    // second.
    EXPECT_EQ(d.found.devices().size(), 2u);
    EXPECT_EQ(d.discovery->devices().size(), 1u);
    EXPECT_EQ(peer.datagrams(), 2);
    EXPECT_NE(peer.listenerPort(), firstListener);
}

TEST(VorloDiscovery, OnlyTheTargetsOfTheSettingGetTheDatagram) {
    VorloPeer first, second, third;
    Discovery d(first.targets() + ", " + second.targets());
    d.discovery->discover();
    ASSERT_TRUE(first.waitDatagrams(1));
    ASSERT_TRUE(second.waitDatagrams(1));
    // A second discovery's datagrams come after anything the first one sent.
    d.discovery->discover();
    ASSERT_TRUE(first.waitDatagrams(2));
    ASSERT_TRUE(second.waitDatagrams(2));
    EXPECT_EQ(first.datagrams(), 2);
    EXPECT_EQ(second.datagrams(), 2);
    EXPECT_EQ(third.datagrams(), 0);
}

TEST(VorloDiscovery, ASilentConnectionDelaysNoReplyAndIsClosedAfterFiveSeconds) {
    VorloPeer peer;
    Discovery d(peer.targets());
    d.discovery->discover();
    ASSERT_TRUE(peer.waitDatagrams(1));

    Socket silent;
    ASSERT_TRUE(silent.timedConnect(kLoopback, peer.listenerPort(), 2000));
    auto start = std::chrono::steady_clock::now();
    // A reply sent after the silent connection is still found at once.
    Socket late;
    ASSERT_TRUE(late.timedConnect(kLoopback, peer.listenerPort(), 2000));
    auto reply = peer.reply("TK30AMP7", 7);
    // A return of 84 means the whole reply went out.
    ASSERT_EQ(late.sendAll(reply.data(), reply.size()), 84);
    // The limit is well under the five seconds the silent connection may last, so replies read one
    // after another would fail here.
    ASSERT_TRUE(d.found.waitCount(1, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(2s));

    EXPECT_TRUE(closedByHost(silent.socket(), 8s));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 4500ms);
    EXPECT_LE(took, scaled(7000ms));
}

TEST(VorloDiscovery, AtMost32RepliesRunAndTheEndWakesThem) {
    VorloPeer peer;
    // Held by pointer so that the test can end the discovery while replies are still waiting.
    auto d = std::make_unique<Discovery>(peer.targets());
    d->discovery->discover();
    ASSERT_TRUE(peer.waitDatagrams(1));

    std::vector<std::unique_ptr<Socket>> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<Socket>());
        ASSERT_TRUE(silent.back()->timedConnect(kLoopback, peer.listenerPort(), 2000));
        // One at a time, so the listener's small backlog never turns one away.
        const auto end = std::chrono::steady_clock::now() + scaled(500ms);
        // Waits for the count to reach i + 1, up to 32. From the 33rd connection on the condition
        // is already met, and the time limit keeps a missing reply from hanging the loop.
        while (d->discovery->runningReplies() < std::min(i + 1, 32) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
    }
    // The eight beyond 32 are closed at once; the 32 run on, waiting for their reply.
    EXPECT_EQ(closedByHost(silent, 8), 8);
    EXPECT_EQ(d->discovery->runningReplies(), 32);

    auto start = std::chrono::steady_clock::now();
    d.reset();
    // The waiting replies must be woken; sitting out their five seconds would exceed this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(2s));
    // The eight closed earlier still read as closed, so together with the 32 just ended they make
    // 40.
    EXPECT_EQ(closedByHost(silent, 40), 40);
}
