/*
 * Drives $$http from page script against a local HttpServer and checks the events the page gets
 * back. A started transfer returns its id as text; its events carry the module, the type and that
 * id, then the total and current count, the local path, or on failure the URL. The harness is
 * built first, then Site, which reads HOME, then a server on Site's folder. The test of large
 * counts needs no server and calls the delegate directly.
 */
#include "BridgeHarness.h"
#include "HttpServer.h"
#include "PageEvents.h"

#include "modules/http/_HTTPConnectionDelegate.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;
namespace fs = std::filesystem;

namespace {

// Adds quotes and escapes nothing, so the text must hold no quote, backslash or line break.
std::string jsText(const std::string& s) {
    return "'" + s + "'";
}

// The harness's home, with served files in www/.
struct Site {
    Site() : root(std::string(std::getenv("HOME")) + "/www") {
        // An inherited proxy setting could divert requests meant for the local server.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            ::unsetenv(name);
        fs::create_directories(root);
    }
    std::string root;
};

// Every http event until the first that is not progress.
std::vector<std::vector<std::string>> untilOutcome(BridgeHarness& h) {
    std::vector<std::vector<std::string>> events;
    // The zero limit takes what is queued and returns, so this outer pump does the waiting. If it
    // gives up, the list is empty or ends in progress, hence the size checks in the callers.
    h.pumpUntil([&] {
        for (auto& e : pageEvents(h, "http", 1, std::chrono::milliseconds(0)))
            events.push_back(e);
        return !events.empty() && events.back()[1] != "progress";
    });
    return events;
}

} // namespace

TEST(Http, APageDownloadsWithProgressAndGetsThePath) {
    BridgeHarness h;
    Site site;
    std::string body(300000, 'q');
    put(site.root + "/data.bin", body);
    HttpServer server(site.root);
    std::string dest = site.root + "/../data.out";

    std::string id = h.eval("$$http.download(" + jsText(server.url("/files/data.bin")) + ", " +
                            jsText(dest) + ")");
    ASSERT_GT(std::stoll(id), 0);
    auto events = untilOutcome(h);
    ASSERT_GE(events.size(), 2u);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].size(), 5u);
        EXPECT_EQ(events[i][1], "progress");
        EXPECT_EQ(events[i][2], id);
        EXPECT_EQ(events[i][3], "300000");
    }
    // The last progress before completion has to report the full count.
    EXPECT_EQ(events[events.size() - 2][4], "300000");
    EXPECT_EQ(events.back(), (std::vector<std::string>{"http", "completed", id, dest}));
    EXPECT_EQ(slurp(dest), body);

    // One argument: into the temporary folder, named by process and transfer.
    id = h.eval("$$http.download(" + jsText(server.url("/files/data.bin?x=y.z")) + ")");
    auto done = untilOutcome(h);
    ASSERT_FALSE(done.empty());
    char name[64];
    // Both numbers are lower-case hex: process 4660 and transfer 2 give /orvt_1234_2. The .bin
    // comes from the URL's path; the dot in the query must not turn it into .z.
    std::snprintf(name, sizeof name, "/orvt_%x_%x", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned>(std::stoul(id)));
    EXPECT_EQ(done.back(),
              (std::vector<std::string>{"http", "completed", id,
                                        std::getenv("TMPDIR") + std::string(name) + ".bin"}));
}

TEST(Http, FailuresAreOneErrorWithTheURLAndBadCallsStartNothing) {
    BridgeHarness h;
    Site site;
    HttpServer server(site.root);
    std::string url = server.url("/files/none.bin");
    std::string id =
        h.eval("$$http.download(" + jsText(url) + ", " + jsText(site.root + "/none.out") + ")");
    auto events = pageEvents(h, "http", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"http", "error", id, url}));
    EXPECT_FALSE(fs::exists(site.root + "/none.out"));

    EXPECT_EQ(h.eval("$$http.download('')"), "-1");
    EXPECT_EQ(h.eval("$$http.upload(" + jsText(url) + ")"), "-1");
    EXPECT_EQ(h.eval("$$http.cancel(424242)"), "undefined");
    // An empty result after 200 ms also rules out a late second event for the failed download.
    EXPECT_TRUE(pageEvents(h, "http", 1, std::chrono::milliseconds(200)).empty());
}

TEST(Http, AnUploadCompletesWithTheLocalPath) {
    BridgeHarness h;
    Site site;
    HttpServer server(site.root);
    std::string file = site.root + "/../up.bin";
    put(file, "uploaded bytes");
    std::string id =
        h.eval("$$http.upload(" + jsText(server.url("/put/up.bin")) + ", " + jsText(file) + ")");
    auto events = pageEvents(h, "http", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"http", "progress", id, "14", "14"}));
    EXPECT_EQ(events[1], (std::vector<std::string>{"http", "completed", id, file}));
    EXPECT_EQ(slurp(site.root + "/received/up.bin"), "uploaded bytes");
}

TEST(Http, CountsPast2GiBStayTrueAndPositive) {
    BridgeHarness h;
    _HTTPConnectionDelegate delegate(h.queue());
    // Cut to signed 32 bits, the total would read 705032704 and the count -2147483648.
    delegate.progress(7, 5000000000LL, 2147483648LL);
    auto events = pageEvents(h, "http", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              (std::vector<std::string>{"http", "progress", "7", "5000000000", "2147483648"}));
}

TEST(Http, TeardownEndsARunningTransferWithoutEvents) {
    Site* site;
    auto start = std::chrono::steady_clock::now();
    {
        BridgeHarness h;
        site = new Site;
        put(site->root + "/big.bin", std::string(1 << 20, 'b'));
        HttpServer server(site->root);
        h.eval("$$http.download(" + jsText(server.url("/files/big.bin?stallAfter=65536")) + ", " +
               jsText(site->root + "/big.out") + ")");
        // An event here shows that the transfer has begun; with a stall requested after 65536 of
        // 1048576 bytes, teardown should meet it unfinished. At the end of the block the server
        // goes first, then the harness.
        ASSERT_FALSE(pageEvents(h, "http", 1).empty());
        delete site;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(std::chrono::seconds(5)));
}
