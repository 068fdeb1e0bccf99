#include "BridgeHarness.h"

#include "core/TextConversions.h"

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

TEST(Binding, StringsReachNativeCodeWholeAsUtf8) {
    BridgeHarness h;
    struct Case {
        const char* literal; // JavaScript source of the string
        const char* hex;
    };
    const Case cases[] = {
        {R"("a\uD800b")", "61EFBFBD62"},       // a lone high surrogate
        {R"("\uDC00z")", "EFBFBD7A"},          // a lone low one
        {R"("\uDFB8\uD83C")", "EFBFBDEFBFBD"}, // a pair in the wrong order
        {R"("\uD83C\uDFB8!")", "F09F8EB821"},  // a real pair
        {R"("\uD800\uD83C\uDFB8")", "EFBFBDF09F8EB8"},
        {R"("\u00e9\u6f22")", "C3A9E6BCA2"},
        {R"("q\"\\/\b\f\n\r\t\u0001\u007f")", "71225C2F080C0A0D09017F"},
        {R"("ab\u0000cd")", "6162"}, // text ends at its first NUL
        {R"("")", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.eval(std::string("$$util.bytes(") + c.literal + ")"), c.hex) << c.literal;
    // Texts past the short ones the engine converts itself take the careful path: the same rules.
    std::string longX;
    for (int i = 0; i < 300; ++i)
        longX += "78";
    EXPECT_EQ(h.eval(R"($$util.bytes("x".repeat(300) + "\uD800\uD83C\uDFB8"))"),
              longX + "EFBFBDF09F8EB8");
    EXPECT_EQ(h.eval(R"($$util.bytes("x".repeat(300) + "\u0000y"))"), longX);
    EXPECT_EQ(h.eval(R"($$util.bytes("\u00e9".repeat(256)))").size(), 256u * 4);

    h.eval("$return('x\\uD800y')");
    ASSERT_EQ(h.browser().messages.size(), 1u);
    EXPECT_EQ(h.browser().messages[0].args, std::vector<std::string>{"x\xEF\xBF\xBDy"});

    h.queue().setAppName("app");
    h.eval("$$app.storage2('k', 'ab\\uD800cd')");
    EXPECT_EQ(h.eval("$$app.storage2('k') === 'ab\\ufffdcd'"), "true");
}

// Texts handed back to a page are the strings the GLib binding made of the same bytes,
// whether they take the ASCII path or JavaScriptCore's UTF-8 decoder.
TEST(Binding, ReturnedTextsAreTheStringsOfTheirUtf8) {
    BridgeHarness h;
    std::string longAscii(100, 'A');
    const std::string cases[] = {
        "tcpip\fread\f0\f48656C6C6F",
        "",
        std::string("ab\0cd", 5), // ends at its first NUL
        "\x7F\x01~",
        "midi\fmessage\f\u00e9\u6f22\U0001F3B8",
        longAscii + "\u00e9" + longAscii, // non-ASCII past the first blocks
        longAscii + "\u00e9",             // and in the tail
        "\xC3\xA9" + longAscii,
        "bad\xFFutf8",
        "cut\xE6\xBC",
        "\xED\xA0\x80", // an encoded surrogate
        longAscii + "\xC0\xAF",
        // A NUL inside a block, at its first byte and in the tail; only what is before it counts.
        longAscii + std::string("\0\xC3\xA9", 3),
        std::string(16, 'B') + std::string("\0tail", 5),
        std::string(20, 'C') + std::string("\0", 1) + "\u00e9",
        "\u00e9" + longAscii + std::string("\0x", 2),
        std::string(600, 'D'), // past the short buffer
        std::string(600, 'D') + std::string("\0\xFF", 2),
        std::string(600, 'E') + "\u00e9",
        // Large texts: ASCII ones become 8-bit strings another way, the rest as before.
        std::string(4095, 'F'),
        std::string(4096, 'G'),
        "tcpip\fread\f3\f" + std::string(256 << 10, 'A'),
        std::string(5000, 'H') + "\u00e9" + std::string(5000, 'H'),
        std::string(5000, 'I') + "bad\xFFutf8",
        std::string(5000, 'J') + std::string("\0", 1) + std::string(5000, 'K'),
        std::string(3000, 'L') + std::string("\0", 1) + std::string(5000, 'M'),
    };
    for (const std::string& text : cases) {
        JSCValue* v = jsc_value_new_string(h.main(), text.c_str());
        jsc_context_set_value(h.main(), "expected", v);
        g_object_unref(v);
        h.queue().post(text);
        std::string hex =
            orvant::bytesToHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (text.empty()) {
            EXPECT_EQ(h.eval("$$app.getevent() === ''"), "true");
            continue;
        }
        EXPECT_EQ(h.eval("var got = $$app.getevent(); got === expected"), "true") << hex;
        EXPECT_EQ(h.eval("got.length === expected.length"), "true") << hex;
    }
}

TEST(Binding, FunctionsReadAsNativeFunctionsOfTheirName) {
    BridgeHarness h;
    // Compared with the engine's own native function, whatever its layout of the text.
    for (const char* f : {"$$app.getevent", "$$fs.contents", "$$midi.send", "$return"}) {
        std::string name = std::string(f).substr(std::string(f).rfind('.') + 1);
        EXPECT_EQ(h.eval(std::string("[String(") + f + "), " + f +
                         ".toString(), Function.prototype.toString.call(" + f + "), " + f +
                         ".name].join('|')"),
                  h.eval("var n = String(Math.max).replace('max', '" + name + "'); [n, n, n, '" +
                         name + "'].join('|')"))
            << f;
    }
    EXPECT_EQ(h.eval("Object.getOwnPropertyNames($$app.getevent).sort().join()"), "length,name");
}

TEST(Binding, FunctionsOfAReleasedContextReachNothing) {
    BridgeHarness h;
    h.main();
    JSCContext* page = h.newContext();
    h.app().contextReleased(page);
    EXPECT_EQ(h.eval(page, "$$app.clipboard('x')"), "throw:system exception");
    EXPECT_EQ(h.eval(page, "$return('late')"), "undefined");
    EXPECT_TRUE(h.browser().messages.empty());
    // The other page still reaches the registry, where nothing was set.
    EXPECT_EQ(h.eval("$$app.clipboard()"), "");
}

TEST(Binding, FunctionsActAsScriptFunctions) {
    BridgeHarness h;
    h.queue().post("x\fy");
    EXPECT_EQ(h.eval("var f = $$app.getevent; [typeof f, f instanceof Function, f.name, f.length, "
                     "Object.keys(f).length, $return.name].join()"),
              "function,true,getevent,0,0,$return");
    EXPECT_EQ(h.eval("$$app.getevent.apply($$app, []).split('\\f').join()"), "x,y");
    EXPECT_EQ(h.eval("$$app.getevent.call($$app)"), "");
    // A refused call throws an Error carrying the module's message.
    EXPECT_EQ(h.eval("try { $$fs.contents('/nonexistent/x'); 'none' } catch (e) { "
                     "(e instanceof Error) + ':' + e.message }"),
              "true:No such file or directory");
}
