#include "BridgeHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

using namespace orvant;
using namespace orvant::test;

// A page that takes texts as fast as the bridge hands them out makes garbage as fast: the
// texts, the pieces it splits them into, its handlers' arguments. The process holds no more
// than a few tens of MB of it, however long the flood lasts; left to the engine's own pace it
// held 100 to 130 MB here and hundreds of MB in the editor's web process.

namespace {

long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The engine sizes its nursery by what the page keeps, so this page keeps some 40 MB as a
// real page does. It splits every text into its fields, as the bridge library's pump does.
const char* kTakingPage = R"(
var kept = [];
for (var i = 0; i < 400000; i++) kept.push({ n: i, s: "item " + i });
var texts = 0;
function drain() {
    for (var e = $$app.getevent(); e !== ""; e = $$app.getevent()) {
        var fields = e.split("\f");
        if (fields.length > 2) texts++;
    }
}
)";

// Posts `count` copies of `text`, `batch` at a time, the page draining between batches.
// Returns how far the process grew at most beyond what it held after the first batch.
long long mostGrowthWhileTaking(BridgeHarness& h, const std::string& text, std::size_t count,
                                std::size_t batch) {
    h.eval(kTakingPage);
    long long base = 0, most = 0;
    for (std::size_t posted = 0; posted < count;) {
        for (std::size_t i = 0; i < batch && posted < count; ++i, ++posted)
            h.queue().post(text);
        h.eval("drain()");
        long long now = residentBytes();
        if (base == 0)
            base = now;
        most = std::max(most, now - base);
    }
    EXPECT_EQ(h.eval("texts"), std::to_string(count));
    return most;
}

constexpr long long kLimit = 64ll << 20;

} // namespace

TEST(PageGarbage, LargeTextsTakenAtFullSpeedLeaveTheProcessBounded) {
    if (!kResidentSizeTells)
        GTEST_SKIP() << "the process's size tells nothing here";
    BridgeHarness h;
    // 768 MiB of texts of 256 KiB, as a tcpip peer's reads make them.
    std::string text = "tcpip\fread\f0\f" + std::string(256 << 10, '5');
    long long most = mostGrowthWhileTaking(h, text, 3072, 16);
    EXPECT_LT(most, kLimit) << "the process grew by " << (most >> 20) << " MiB";
}

TEST(PageGarbage, ShortTextsTakenAtFullSpeedLeaveTheProcessBounded) {
    if (!kResidentSizeTells)
        GTEST_SKIP() << "the process's size tells nothing here";
    BridgeHarness h;
    // Three million MIDI messages, as a network amplifier's flood makes them.
    long long most = mostGrowthWhileTaking(h, "vorlo\fmessage\fF8\f12345678", 3000000, 32768);
    EXPECT_LT(most, kLimit) << "the process grew by " << (most >> 20) << " MiB";
}
