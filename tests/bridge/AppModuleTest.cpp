/*
 * Calls the page-side functions through eval() and checks their effects from the native side: in
 * SettingsStore, in files under the data directory, in the messages recorded for the browser and
 * in the event queue. Each test makes its own harness. The storage tests that name files or
 * settings set the app name first, since it picks the settings store and the folder that the calls
 * use.
 */
#include "BridgeHarness.h"

#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace orvant;
using namespace orvant::test;
namespace fs = std::filesystem;

namespace {

std::string dataDir() {
    // Needs XDG_DATA_HOME to be set, because a std::string cannot be built from a null pointer.
    // The tests call this after making their harness.
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Tarvik/";
}

} // namespace

TEST(AppStorage, UsesTheUnknownKeyUntilTheNameArrives) {
    BridgeHarness h;
    h.eval("$$app.storage('before')");
    EXPECT_EQ(SettingsStore("unknown").string("pref"), "before");
    h.queue().setAppName("tk30-editor");
    // The name switches the store and carries nothing over: 'before' stays under "unknown", so the
    // first read under the new name is empty.
    EXPECT_EQ(h.eval("$$app.storage()"), "");
    EXPECT_EQ(h.eval("$$app.storage('after') === undefined"), "true");
    EXPECT_EQ(h.eval("$$app.storage()"), "after");
    EXPECT_EQ(SettingsStore("tk30-editor").string("pref"), "after");
}

TEST(AppStorage, TypesAndTexts) {
    BridgeHarness h;
    h.queue().setAppName("app");
    SettingsStore store("app");
    // These two bytes would read as "A" if the stored type were ignored.
    store.setBinary("pref", {0x41, 0x00});
    EXPECT_EQ(h.eval("$$app.storage()"), ""); // another type reads as absent
    store.setDword("pref", 7);
    EXPECT_EQ(h.eval("$$app.storage()"), "");
    // Writing an empty text replaces the number with a String entry. Both read as "", so only the
    // type shows that the write took place.
    h.eval("$$app.storage('')");
    EXPECT_EQ(store.typeOf("pref"), SettingsStore::Type::String);
    EXPECT_EQ(h.eval("$$app.storage()"), "");
    const char* texts[] = {"{\"input\":\"TK-30\",\"guid\":\"x\"}", "\u00e9\u6f22\U0001F3B8",
                           "line1\nline2\t[group]\\", "  spaced  ", "a=b;c#d"};
    for (const char* t : texts) {
        // Setting the text as a global avoids quoting it inside a script. The context keeps its
        // own hold on the value, so the reference made here is dropped at once.
        JSCValue* v = jsc_value_new_string(h.main(), t);
        jsc_context_set_value(h.main(), "t", v);
        g_object_unref(v);
        h.eval("$$app.storage(t)");
        EXPECT_EQ(h.eval("$$app.storage() === t"), "true") << t;
    }
    // A text with a NUL is kept up to it.
    h.eval("$$app.storage('ab\\u0000cd')");
    EXPECT_EQ(h.eval("$$app.storage()"), "ab");
    // The geometry beside it is untouched by preference writes.
    store.setDword("width", 1000);
    h.eval("$$app.storage('again')");
    EXPECT_EQ(store.dword("width"), 1000u);
}

TEST(AppStorage2, ReadWriteAndFolder) {
    BridgeHarness h;
    h.queue().setAppName("app");
    fs::path pref = dataDir() + "app/pref";
    EXPECT_EQ(h.eval("$$app.storage2()"), "");
    EXPECT_FALSE(fs::exists(pref)); // no argument touches nothing
    // Reading a key creates the folder but not the key's file.
    EXPECT_EQ(h.eval("$$app.storage2('ID_LIST')"), "");
    EXPECT_TRUE(fs::is_directory(pref));
    EXPECT_FALSE(fs::exists(pref / "ID_LIST"));
    EXPECT_EQ(h.eval("$$app.storage2('ID_LIST', '{\"list\":[0]}')"), "");
    EXPECT_EQ(h.eval("$$app.storage2('ID_LIST')"), "{\"list\":[0]}");
    h.eval("$$app.storage2('n', '\u00e9\u6f22')");
    EXPECT_EQ(slurp((pref / "n").string()), "\u00e9\u6f22"); // UTF-8, no BOM
    EXPECT_EQ(h.eval("$$app.storage2('n') === '\u00e9\u6f22'"), "true");
    // Clearing writes an empty file; nothing else is left in the folder.
    h.eval("$$app.storage2('n', '')");
    EXPECT_TRUE(fs::exists(pref / "n"));
    EXPECT_EQ(fs::file_size(pref / "n"), 0u);
    // The two files are ID_LIST and n; a temporary file left by a write would make three.
    int files = 0;
    for (auto& e : fs::directory_iterator(pref))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2);
}

TEST(AppStorage2, ZeroByteAndBrokenUtf8InAFile) {
    BridgeHarness h;
    h.queue().setAppName("app");
    h.eval("$$app.storage2('k')");
    fs::path file = dataDir() + "app/pref/k";
    // The explicit length keeps the NUL and the bytes after it in the file; built from the literal
    // alone, the string would end after "abc". The read then stops at that NUL.
    std::ofstream(file, std::ios::binary) << std::string("abc\0def", 7);
    EXPECT_EQ(h.eval("$$app.storage2('k')"), "abc");
    // 0xFF never occurs in valid UTF-8, so the page sees U+FFFD in its place and keeps the letters
    // around it.
    std::ofstream(file, std::ios::binary) << std::string("a\xFFz");
    EXPECT_EQ(h.eval("$$app.storage2('k') === 'a\\ufffdz'"), "true");
}

TEST(AppStorage2, KeysThatCouldLeaveTheFolderAreRefused) {
    BridgeHarness h;
    h.queue().setAppName("app");
    fs::path app = dataDir() + "app";
    // Creates the folder without a file in it, so the directory walk at the end has a folder to
    // open and should count zero files.
    h.eval("$$app.storage2('k')");
    for (const char* key : {"", ".", "..", "../escape", "a/b", "/tmp/abs"}) {
        std::string js = std::string("$$app.storage2('") + key + "', 'x')";
        // An accepted write also returns "", so this result alone does not prove a refusal; the
        // file checks after the loop do.
        EXPECT_EQ(h.eval(js), "") << key;
        EXPECT_EQ(h.eval(std::string("$$app.storage2('") + key + "')"), "") << key;
    }
    // From app/pref, "../escape" would land here, one level up.
    EXPECT_FALSE(fs::exists(app / "escape"));
    EXPECT_FALSE(fs::exists("/tmp/abs"));
    int entries = 0;
    for (auto& e : fs::recursive_directory_iterator(app))
        entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 0);
}

TEST(AppModule, RequestsToTheBrowserAndNoOps) {
    BridgeHarness h;
    // The five calls share one script, which is "true" only if each returned undefined. Three of
    // them reach the browser, in call order; importfile and exportfile send nothing.
    EXPECT_EQ(h.eval("[$$app.ready(), $$app.control('set_window_size:800,600'), $$app.exit(), "
                     "$$app.importfile('[\"lvx\"]'), $$app.exportfile('/x')].every(function (v) "
                     "{ return v === undefined; })"),
              "true");
    auto& m = h.browser().messages;
    // Stops the test on a wrong count, since the lines below index into the messages.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].name, "cef_app_ready");
    EXPECT_TRUE(m[0].args.empty());
    EXPECT_EQ(m[1].name, "cef_control");
    EXPECT_EQ(m[1].args, std::vector<std::string>{"set_window_size:800,600"});
    EXPECT_EQ(m[2].name, "cef_exit");
    EXPECT_EQ(h.eval("$$app.getevent()"), "");
}

TEST(FixedModules, Answers) {
    BridgeHarness h;
    struct Case {
        const char* script;
        const char* value;
    };
    const Case cases[] = {
        {"$$tgif.buffer()", "-1"},
        {"$$tgif.buffer(8); $$tgif.buffer()", "-1"},
        {"$$tgif.param(3)", "0"},
        {"$$tgif.param(3, 100) === undefined && $$tgif.param(3) === 0", "true"},
        {"$$tgif.send('F0F7') === undefined && $$tgif.thru(true) === undefined", "true"},
        {"$$netservice.search('_tk30._tcp')", "false"},
        {"$$notification.badge(5)", "0"},
        {"$$notification.token() === ''", "true"},
        {"$$ble.properties('x')", "{}"},
        {"$$barcode.read() === undefined && $$recognizer.stop() === undefined", "true"},
    };
    // The cases run in order in one harness, so state left by one would show in a later one, as
    // with the buffer(8) call.
    for (const auto& c : cases)
        EXPECT_EQ(h.eval(c.script), c.value) << c.script;
    // None of the cases above may queue an event, or the reads below would return it first.
    EXPECT_EQ(h.eval("$$app.getevent()"), "");
    EXPECT_EQ(h.eval("$$ble.connect('x')"), "undefined");
    EXPECT_EQ(h.eval("$$recognizer.start()"), "undefined");
    // Each read takes one event, oldest first, with its fields separated by form feeds. The
    // trailing one here leaves an empty last field.
    EXPECT_EQ(h.eval("$$app.getevent()"), "ble\fconnectfailed\fx\f");
    EXPECT_EQ(h.eval("$$app.getevent()"),
              "recognizer\ferror\fSpeech Recognization is not supported.");
    EXPECT_EQ(h.eval("$$app.getevent()"), "");
    EXPECT_EQ(h.eval("Object.keys($$ble).length"), "10");
}
