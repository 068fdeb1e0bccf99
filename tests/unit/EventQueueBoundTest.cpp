#include "FakeMIDIBackend.h"
#include "core/EventQueue.h"
#include "core/NativeCall.h"
#include "modules/midi/_MIDIClientDelegate.h"
#include "modules/midi/_MIDIXClientDelegate.h"

#include "ThreadState.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace orvant;

namespace {

// A page that is always there and never woken: the tests drain with next() themselves.
class QuietTrigger : public EventTrigger {
public:
    void takeCurrentContext() override {}
    void clearContext() override {}
    bool hasContext() const override { return true; }
    void schedule() override {}
    void fire() override {}
};

struct Bound : ::testing::Test {
    EventQueue queue{std::make_shared<QuietTrigger>()};
    void SetUp() override { queue.setBound(4, 1 << 20); }

    std::vector<std::string> drain() {
        std::vector<std::string> all;
        for (std::string text = queue.next(); !text.empty(); text = queue.next())
            all.push_back(text);
        return all;
    }
};

std::string lost(std::uint64_t n) {
    return "lost\f" + std::to_string(n);
}

} // namespace

TEST_F(Bound, TheRoomClosesAtTheBoundAndOpensWhenThePageTakesTheBatch) {
    for (int i = 0; i < 3; ++i)
        queue.post("e\f" + std::to_string(i));
    EXPECT_TRUE(queue.room().hasRoom());
    queue.post("e\f3");
    EXPECT_FALSE(queue.room().hasRoom());
    // Plain posts are never refused, also past the bound.
    queue.post("e\f4");
    EXPECT_EQ(queue.next(), "e\f0");
    EXPECT_TRUE(queue.room().hasRoom());
    EXPECT_EQ(drain().size(), 4u);

    // The bytes of text count too.
    queue.setBound(100, 10);
    queue.post(std::string(10, 'x'));
    EXPECT_FALSE(queue.room().hasRoom());
    drain();
    EXPECT_TRUE(queue.room().hasRoom());
}

TEST_F(Bound, AWaitEndsWithRoomOrItsStopAndNeverBeforeEither) {
    for (int i = 0; i < 4; ++i)
        queue.post("e");
    int stop = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    EXPECT_EQ(queue.room().wait(stop, POLLIN, 50), EventRoom::Wait::TimedOut);

    std::atomic<int> outcome{-1};
    std::thread reader([&] { outcome = static_cast<int>(queue.room().wait(stop, POLLIN)); });
    // Waiting: the reader sits in its poll, with no outcome.
    const auto end =
        std::chrono::steady_clock::now() + orvant::test::scaled(std::chrono::seconds(10));
    while (orvant::test::threadsInPoll() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(outcome, -1);
    queue.next(); // the page takes the batch
    reader.join();
    EXPECT_EQ(outcome, static_cast<int>(EventRoom::Wait::Room));

    drain();
    for (int i = 0; i < 4; ++i)
        queue.post("e");
    std::thread closing([&] { outcome = static_cast<int>(queue.room().wait(stop, POLLIN)); });
    std::uint64_t one = 1;
    ASSERT_EQ(::write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    closing.join();
    EXPECT_EQ(outcome, static_cast<int>(EventRoom::Wait::Stopped));
    ::close(stop);
}

// A source that cannot wait fills to twice the bound; what comes after is counted and told by
// one report, after everything the source had queued and before anything it queues later.
TEST_F(Bound, LossesAreCountedAndToldInTheirPlace) {
    EventQueue::DropReport drops(queue, lost);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(queue.post("m\f" + std::to_string(i), drops));
    for (int i = 8; i < 11; ++i)
        EXPECT_FALSE(queue.post("m\f" + std::to_string(i), drops));
    queue.post("other");
    EXPECT_EQ(queue.next(), "m\f0");
    // The page has taken the batch: there is room again.
    EXPECT_TRUE(queue.post("m\f11", drops));
    auto all = drain();
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[6], "m\f7");
    EXPECT_EQ(all[7], "other");
    EXPECT_EQ(all[8], "lost\f3");
    EXPECT_EQ(all[9], "m\f11");

    // Nothing lost since: nothing more is told.
    queue.post("m\f12", drops);
    EXPECT_EQ(drain(), (std::vector<std::string>{"m\f12"}));
}

TEST_F(Bound, EachSourceHasItsOwnCountAndAGoneOneIsForgotten) {
    EventQueue::DropReport a(queue, [](std::uint64_t n) { return "a\f" + std::to_string(n); });
    auto b = std::make_unique<EventQueue::DropReport>(
        queue, [](std::uint64_t n) { return "b\f" + std::to_string(n); });
    auto c = std::make_unique<EventQueue::DropReport>(queue, lost);
    for (int i = 0; i < 8; ++i)
        queue.post("x");
    queue.post("1", a);
    queue.post("2", a);
    queue.post("3", *b);
    queue.post("4", *c);
    c.reset();
    auto all = drain();
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[8], "a\f2");
    EXPECT_EQ(all[9], "b\f1");
}

// The midi module's input, given far more than the queue takes while the page is away: every
// message is either in the queue, in order, or counted in the "error" event that follows them.
TEST(MIDIInputLoss, ReceivedMessagesTheQueueCannotTakeAreCountedInAMidiError) {
    EventQueue queue(std::make_shared<QuietTrigger>());
    queue.setBound(1000, 1 << 20);
    _MIDIClientDelegate midi(queue);
    MIDIClient client(std::make_shared<test::FakeMIDIBackend>(), std::chrono::hours(1));
    _MIDIXClientDelegate midix(queue, client, 3);
    constexpr int kSent = 5000;
    for (int i = 0; i < kSent; ++i) {
        std::uint8_t note[3] = {0x90, static_cast<std::uint8_t>(i >> 7 & 0x7F),
                                static_cast<std::uint8_t>(i & 0x7F)};
        midi.message(note, 3, 42);
    }
    std::uint8_t clock[1] = {0xF9};
    midix.message(clock, 1, 43);

    int received = 0;
    std::vector<std::string> errors;
    for (std::string text = queue.next(); !text.empty(); text = queue.next()) {
        if (text.rfind("midi\fmessage\f", 0) == 0) {
            char expected[7];
            std::snprintf(expected, sizeof expected, "90%02X%02X", received >> 7 & 0x7F,
                          received & 0x7F);
            ASSERT_EQ(text, std::string("midi\fmessage\f") + expected + "\f42");
            ASSERT_TRUE(errors.empty()) << "a message after the loss was told";
            ++received;
        } else {
            errors.push_back(text);
        }
    }
    EXPECT_EQ(received, 2000);
    EXPECT_EQ(errors, (std::vector<std::string>{"midi\ferror\f7\f" + std::to_string(kSent - 2000),
                                                "midix\ferror\f3\f7\f1"}));
}
