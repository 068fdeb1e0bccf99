/*
 * Drives the event queue the way a page does: script in a JavaScriptCore context posts texts,
 * turns delivery on or off with startevent(), and takes texts with getevent() until it gets an
 * empty one. A scheduled wake-up reaches the page during pump(), so where a test pumps decides
 * what it can observe. The page's own globals, triggers and received, record the wake-ups and the
 * texts. Later tests also post to the harness's queue directly, from other threads or to compare
 * post numbers with handedOut().
 */
#include "BridgeHarness.h"
#include "ProbeModule.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvant;
using namespace orvant::test;

namespace {

struct Events : ::testing::Test {
    BridgeHarness h;
    JSCContext* page = nullptr;

    // Each page opened here is a further context on the same harness, so pages share the queue but
    // keep their own triggers and received.
    JSCContext* openPage() {
        JSCContext* c = h.newContext();
        h.app().bindModule(c, std::make_shared<NativeCall_poster>(h.registry()));
        h.eval(c, kDrainingPage);
        return c;
    }
    void SetUp() override { page = openPage(); }
};

} // namespace

TEST_F(Events, EventsPostedBeforeStartWaitForIt) {
    // The doubled backslash reaches the script as \f, which JavaScript turns into a form feed; the
    // expected text below holds the form feeds themselves.
    h.eval(page, "$$poster.post('app\\fone'); $$poster.post('app\\ftwo'); "
                 "$$poster.post('midi\\fmessage\\f903C7F\\f12');");
    h.pump();
    EXPECT_EQ(h.eval(page, "triggers"), "0");
    h.eval(page, "$$app.startevent(true)");
    h.pump();
    EXPECT_EQ(h.eval(page, "triggers"), "1");
    EXPECT_EQ(h.eval(page, "received.join('|')"), "app\fone|app\ftwo|midi\fmessage\f903C7F\f12");
    EXPECT_EQ(h.eval(page, "$$app.getevent()"), "");
}

// Starting wakes the page even with nothing queued. That drain ends on an empty getevent(), which
// lowers the pending flag; if it stayed up, the later post would schedule nothing.
TEST_F(Events, EmptyNextClearsPendingSoTheNextPostWakesAgain) {
    h.eval(page, "$$app.startevent(true)");
    h.pump();
    EXPECT_EQ(h.eval(page, "triggers"), "1");
    EXPECT_EQ(h.eval(page, "$$poster.pending()"), "false");
    h.eval(page, "$$poster.postFromThread('a\\f1')");
    EXPECT_EQ(h.eval(page, "$$poster.pending()"), "true");
    h.pump();
    EXPECT_EQ(h.eval(page, "triggers"), "2");
    EXPECT_EQ(h.eval(page, "received.join('|')"), "a\f1");
}

TEST_F(Events, PostDuringADrainIsTakenByThatDrain) {
    // The once flag matters: without it each late text would post another and the drain would
    // never find the queue empty.
    h.eval(page, "var once = false; window.onEvent = function (e) { if (!once) { once = true; "
                 "$$poster.postFromThread('late\\f1'); } };");
    h.eval(page, "$$app.startevent(true); $$poster.post('first\\f1')");
    h.pump();
    EXPECT_EQ(h.eval(page, "received.join('|')"), "first\f1|late\f1");
    EXPECT_EQ(h.eval(page, "triggers"), "1");
}

// The first wake-up takes the text and the second finds the queue empty, so x arrives once
// although the page is triggered twice.
TEST_F(Events, StartTwiceSchedulesTwoWakeUps) {
    h.eval(page, "$$poster.post('x\\f1'); $$app.startevent(true); $$app.startevent(true);");
    h.pump();
    EXPECT_EQ(h.eval(page, "triggers"), "2");
    EXPECT_EQ(h.eval(page, "received.join('|')"), "x\f1");
}

TEST_F(Events, ANewPageGetsWhatWasPostedAfterTheOldOneStopped) {
    h.eval(page, "$$app.startevent(true)");
    h.pump();
    // Posts after the stop leave triggers at 1 but stay queued, and they outlive the page: the
    // next one gets them ahead of its own a\f3.
    h.eval(page, "$$app.startevent(false); $$poster.post('a\\f1'); $$poster.post('a\\f2');");
    h.pump();
    EXPECT_EQ(h.eval(page, "triggers"), "1");
    h.releaseContext(page);
    JSCContext* next = openPage();
    h.eval(next, "$$poster.post('a\\f3'); $$app.startevent(true);");
    h.pump();
    EXPECT_EQ(h.eval(next, "received.join('|')"), "a\f1|a\f2|a\f3");
}

TEST_F(Events, AGoneContextIsNotWokenAndTheNextStartWakesTheNewPage) {
    h.eval(page, "$$app.startevent(true)");
    h.pump();
    JSCContext* other = openPage();
    h.eval(other, "$$poster.post('b\\f1')");
    h.releaseContext(page); // gone without startevent(false)
    h.pump();
    EXPECT_EQ(h.eval(other, "triggers"), "0");
    h.eval(other, "$$app.startevent(true)");
    h.pump();
    EXPECT_EQ(h.eval(other, "received.join('|')"), "b\f1");
}

TEST_F(Events, TwoContextsShareOneQueueAndOneClipboard) {
    JSCContext* frame = openPage();
    h.eval(page, "$$app.clipboard('shared text')");
    EXPECT_EQ(h.eval(frame, "$$app.clipboard()"), "shared text");
    // Any argument makes the call a write, even an empty one, so it returns undefined and leaves
    // the shared clipboard empty.
    EXPECT_EQ(h.eval(frame, "$$app.clipboard('') === undefined"), "true");
    EXPECT_EQ(h.eval(page, "$$app.clipboard()"), "");
    h.eval(frame, "$$poster.post('from\\fframe')");
    // No start or pump is needed here: getevent() takes from the shared queue whichever context
    // calls it.
    EXPECT_EQ(h.eval(page, "$$app.getevent()"), "from\fframe");
    // Each context has its own module objects.
    JSCValue* a = jsc_context_evaluate(page, "$$app", -1);
    JSCValue* b = jsc_context_evaluate(frame, "$$app", -1);
    EXPECT_NE(a, b);
    g_object_unref(a);
    g_object_unref(b);
}

// Producers on many threads while the page drains: every event arrives exactly once, each
// producer's order is kept, and at most one wake-up is ever outstanding.
TEST_F(Events, LoadOfEightProducers) {
    constexpr int kProducers = 8;
    constexpr int kEach = 100000;
    // A text such as load, e, 3, 42 splits so that f[2] is the producer and f[3] its counter. If
    // last["3"] is 41, only 42 passes; a gap, a repeat or a swap raises bad.
    h.eval(page, R"(
        var last = {}; var count = 0; var bad = 0;
        window.$event.trigger = function () {
            triggers++;
            for (var e = $$app.getevent(); e !== ""; e = $$app.getevent()) {
                var f = e.split("\f"); var p = f[2]; var n = +f[3];
                if ((p in last ? last[p] + 1 : 0) !== n) bad++;
                last[p] = n; count++;
            }
        };
        $$app.startevent(true);)");
    h.pump();
    // Taken after the start's own wake-up has run, so the difference at the end counts only those
    // the producers caused.
    int scheduledBefore = h.trigger().scheduled;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                h.queue().post("load\fe\f" + std::to_string(p) + "\f" + std::to_string(i));
        });
    bool finished =
        h.pumpUntil([&] { return h.eval(page, "count") == std::to_string(kProducers * kEach); },
                    std::chrono::seconds(120));
    // Joined before the ASSERT, which returns on failure: destroying a joinable std::thread ends
    // the process.
    for (auto& t : producers)
        t.join();
    ASSERT_TRUE(finished) << h.eval(page, "count");
    EXPECT_EQ(h.eval(page, "bad"), "0");
    EXPECT_EQ(h.eval(page, "$$app.getevent()"), "");
    EXPECT_LE(h.trigger().maxOutstanding, 1);
    EXPECT_GE(h.trigger().scheduled - scheduledBefore, 1);
}

// Short texts are copied into the batch and long ones kept whole: a mix across that size,
// posted before and during a drain, arrives whole and in order.
TEST_F(Events, ShortAndLongTextsKeepTheirOrder) {
    std::vector<std::string> texts;
    for (std::size_t size : {1, 255, 256, 257, 4000, 2, 256, 70000, 3, 257})
        texts.push_back(std::to_string(texts.size()) + "\f" + std::string(size, 'a'));
    for (std::size_t i = 0; i < 5; ++i)
        h.queue().post(texts[i]);
    // Posted while the first text is handled, late lands behind the five already queued and ahead
    // of the five posted after the pump, hence its place before index 5 below.
    h.eval(page, "window.onEvent = function () { if (received.length === 1) "
                 "$$poster.postFromThread('late'); };");
    h.eval(page, "$$app.startevent(true)");
    h.pump();
    for (std::size_t i = 5; i < texts.size(); ++i)
        h.queue().post(texts[i]);
    h.pump();
    std::string expected;
    for (std::size_t i = 0; i < texts.size(); ++i)
        expected += (i == 5 ? "late|" : "") + std::to_string(texts[i].size()) + ":" +
                    texts[i].substr(0, texts[i].find('\f')) + "|";
    EXPECT_EQ(h.eval(page, "received.map(function (e) { return e === 'late' ? 'late' : "
                           "e.length + ':' + e.split('\\f')[0]; }).join('|') + '|'"),
              expected);
    EXPECT_EQ(h.eval(page, "received.every(function (e) { var t = e.split('\\f')[1]; "
                           "return e === 'late' || /^a+$/.test(t); })"),
              "true");
}

// A poster learns when the page has taken its text: the count of texts handed out reaches the
// number post() gave it then, and not before, also across the batches next() takes.
TEST_F(Events, APostsNumberIsReachedWhenThePageTakesIt) {
    const std::uint64_t first = h.queue().post("n\f1");
    EXPECT_EQ(h.queue().post("n\f2"), first + 1);
    EXPECT_LT(h.queue().handedOut(), first);
    EXPECT_EQ(h.eval(page, "$$app.getevent()"), "n\f1");
    EXPECT_EQ(h.queue().handedOut(), first);
    // The second text is still to be handed out, so taking it must not bring the count up to this
    // number.
    const std::uint64_t third = h.queue().post("n\f3"); // after the batch being handed out
    EXPECT_EQ(third, first + 2);
    EXPECT_EQ(h.eval(page, "$$app.getevent()"), "n\f2");
    EXPECT_LT(h.queue().handedOut(), third);
    EXPECT_EQ(h.eval(page, "$$app.getevent()"), "n\f3");
    EXPECT_EQ(h.queue().handedOut(), third);
    EXPECT_EQ(h.eval(page, "$$app.getevent()"), "");
    EXPECT_EQ(h.queue().handedOut(), third);
}
