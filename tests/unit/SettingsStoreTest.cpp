/*
 * Checks that a settings file with damage in it survives being read and then saved. Each case puts
 * a text in place, reads two values, sets a new one to force a save, and reads again through the
 * same store. Text that could not be read must end up in a copy beside the store.
 */
#include "platform/SettingsStore.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvant;
using orvant::test::put;
using orvant::test::slurp;
using orvant::test::TempHome;

// A damaged store keeps every value it still holds through the next save, and what could not
// be read is kept beside it.
TEST(SettingsStore, DamagedFilesLoseNothingOnSave) {
    struct Case {
        const char* label;
        std::string text;
        std::string pref; // what "pref" reads afterwards
        bool copyKept;
    };
    const std::string body = "[dword]\nwidth=1000\n[sz]\npref=hello\nother=x\n";
    // A byte-order mark and CR LF line ends are not damage and leave no copy. Values under a cut
    // header belong to no group, so pref=lost must not win over the later pref=hello.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + body, "hello", false},
        {"stray line", "[dword]\nwidth=1000\nno equals sign here\n[sz]\npref=hello\nother=x\n",
         "hello", true},
        {"line before any group", "stray\n" + body, "hello", true},
        {"cut group header", "[dword]\nwidth=1000\n[s\npref=lost\n[sz]\npref=hello\nother=x\n",
         "hello", true},
        {"truncated", body + "[bina", "hello", true},
        {"invalid UTF-8", "[dword]\nwidth=1000\n[sz]\npref=he\xFFllo\nother=x\n",
         "he\xEF\xBF\xBDllo", true},
        {"CR LF lines", "[dword]\r\nwidth=1000\r\n[sz]\r\npref=hello\r\nother=x\r\n", "hello",
         false},
    };
    for (const Case& c : cases) {
        // A new home for each case, so that a copy left by an earlier one cannot be mistaken for
        // this one's.
        TempHome home;
        SettingsStore store("app");
        put(store.path(), c.text);
        EXPECT_EQ(store.dword("width"), 1000u) << c.label;
        EXPECT_EQ(store.string("pref"), c.pref) << c.label;
        ASSERT_TRUE(store.setDword("maximized", 1)) << c.label;
        EXPECT_EQ(store.dword("width"), 1000u) << c.label;
        EXPECT_EQ(store.string("pref"), c.pref) << c.label;
        EXPECT_EQ(store.string("other"), "x") << c.label;
        EXPECT_EQ(store.dword("maximized"), 1u) << c.label;
        if (c.copyKept)
            EXPECT_EQ(slurp(store.path() + ".bad"), c.text) << c.label;
        else
            EXPECT_FALSE(std::filesystem::exists(store.path() + ".bad")) << c.label;
    }
}
