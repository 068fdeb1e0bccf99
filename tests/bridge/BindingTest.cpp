#include "BridgeHarness.h"

#include <gtest/gtest.h>

using namespace orvant::test;

TEST(Binding, EveryModuleObjectAndReturnArePresent) {
    BridgeHarness h;
    for (const char* name :
         {"app", "tgif", "netservice", "ble", "notification", "recognizer", "barcode"})
        EXPECT_EQ(h.eval(std::string("typeof $$") + name), "object") << name;
    EXPECT_EQ(h.eval("typeof $return"), "function");
    // Functions are created in ascending name order.
    EXPECT_EQ(
        h.eval("Object.keys($$app).join()"),
        "clipboard,control,exit,exportfile,getevent,importfile,ready,startevent,storage,storage2");
}

TEST(Binding, MethodNamesAreCaseSensitive) {
    BridgeHarness h;
    EXPECT_EQ(h.eval("typeof $$app.GetEvent"), "undefined");
    EXPECT_EQ(h.eval("typeof $$app.getevent"), "function");
}

TEST(Binding, ReturnSendsTheStringOrEmpty) {
    BridgeHarness h;
    EXPECT_EQ(h.eval("$return('abc')"), "undefined");
    h.eval("$return()");
    h.eval("$return(5)");
    ASSERT_EQ(h.browser().messages.size(), 3u);
    EXPECT_EQ(h.browser().messages[0].name, "cef_return_value");
    EXPECT_EQ(h.browser().messages[0].args, std::vector<std::string>{"abc"});
    EXPECT_EQ(h.browser().messages[1].args, std::vector<std::string>{""});
    EXPECT_EQ(h.browser().messages[2].args, std::vector<std::string>{""});
}
