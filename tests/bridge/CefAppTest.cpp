#include "BridgeHarness.h"
#include "ProbeModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvant;
using namespace orvant::test;

TEST(CefApp, AppNameBecomesTheArgumentOrEmpty) {
    struct Case {
        std::vector<std::string> args;
        std::string name;
    };
    const Case cases[] = {{{"TK-30 Editor"}, "TK-30 Editor"}, {{}, ""}, {{"a", "b"}, "a"}};
    for (const auto& c : cases) {
        BridgeHarness h;
        EXPECT_EQ(h.queue().appName(), "unknown");
        EXPECT_TRUE(h.message("cef_app_name", c.args));
        EXPECT_EQ(h.queue().appName(), c.name);
    }
}

TEST(CefApp, PostedEventReachesThePage) {
    BridgeHarness h;
    JSCContext* page = h.main();
    h.eval(page, kDrainingPage);
    h.eval(page, "$$app.startevent(true)");
    // Nothing to deliver: handled, and nothing queued (an empty event would end the drain).
    EXPECT_TRUE(h.message("cef_post_event", {""}));
    EXPECT_TRUE(h.message("cef_post_event", {}));
    EXPECT_TRUE(h.message("cef_post_event", {"app\fdrop\f/tmp/a.tsl"}));
    h.pump();
    EXPECT_EQ(h.eval(page, "received.join('|')"), "app\fdrop\f/tmp/a.tsl");
    EXPECT_EQ(h.eval(page, "triggers"), "1");
}

TEST(CefApp, UnknownMessageIsNotHandled) {
    BridgeHarness h;
    EXPECT_FALSE(h.message("cef_other", {"x"}));
    EXPECT_FALSE(h.app().shuttingDown());
    EXPECT_EQ(h.eval("typeof $$app"), "object");
}

TEST(CefApp, ShutdownEndsTheRegistryAtTheNextReleaseOnly) {
    BridgeHarness h;
    JSCContext* old = h.main();
    JSCContext* frame = h.newContext();
    // Before shutdown a release changes nothing.
    h.releaseContext(frame);
    ASSERT_TRUE(h.registryPtr());

    EXPECT_FALSE(h.message("cef_shutdown"));
    EXPECT_TRUE(h.app().shuttingDown());
    std::weak_ptr<NativeObjects> registry = h.registryPtr();
    // A page loaded now gets no bridge; the registry lives until a context goes.
    JSCContext* reload = h.newContext();
    EXPECT_EQ(h.eval(reload, "typeof window.$$app"), "undefined");
    EXPECT_EQ(h.eval(reload, "typeof window.$return"), "undefined");
    EXPECT_FALSE(registry.expired());

    h.releaseContext(reload);
    EXPECT_TRUE(registry.expired());
    EXPECT_FALSE(h.registryPtr());
    // An old page still running gets a clean failure, and later releases do nothing.
    EXPECT_EQ(h.eval(old, "$$app.clipboard()"), "throw:system exception");
    h.releaseContext(h.newContext());
    EXPECT_FALSE(h.registryPtr());
}
