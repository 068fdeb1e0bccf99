/*
 * Builds a small tree with real files and symlinks, resolves one folder of it, and checks which
 * addresses count as files inside that folder. The resolved path is used both to form the
 * addresses and as the folder to compare with, so a symlink above the temporary home cannot upset
 * the table.
 */
#include "platform/FileAddress.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvant;
using orvant::test::put;
using orvant::test::TempHome;
namespace fs = std::filesystem;

TEST(FileAddress, OnlyFilesInsideTheFolderAreInside) {
    TempHome home;
    std::string root = home.path();
    put(root + "/data/html/index.html", "<p>");
    put(root + "/data/html/js/a.js", "");
    // The name starts with the text "html", so a comparison that ignored the folder's closing
    // slash would take this file for one inside.
    put(root + "/data/html-other/page.html", "<p>");
    put(root + "/outside.html", "<p>");
    fs::create_symlink(root + "/outside.html", root + "/data/html/link.html");
    // Leads back to the root: up/outside.html starts with the folder's text yet lands outside it,
    // while up/data/html comes round to the folder again.
    fs::create_symlink(root, root + "/data/html/up");
    std::string folder = resolvedFolder(root + "/data/html");
    ASSERT_FALSE(folder.empty());
    // The resolved folder begins and ends with a slash, so names are appended to it directly.
    std::string base = "file://" + folder;

    struct Case {
        std::string uri;
        bool inside;
    } cases[] = {
        {base + "index.html", true},
        {base + "index.html#p", true},
        {base + "index.html?x=1#p", true},
        {base + "js/a.js", true},
        {base + "js/%61.js", true},
        {"FILE://" + folder + "index.html", true},
        {"file://localhost" + folder + "index.html", true},
        {base + "not-there-yet.html", true},
        {base + "index.html#/../../outside.html", true},
        {base, false},
        {base + "..", false},
        {base + "../html-other/page.html", false},
        {"file://" + root + "/outside.html", false},
        {"file://" + root + "/outside.html#" + folder, false},
        {"file://" + root + "/outside.html?" + folder + "index.html", false},
        {base + "link.html", false},
        {base + "up/outside.html", false},
        {base + "missing/index.html", false},
        {"file://other-host" + folder + "index.html", false},
        {"http://127.0.0.1" + folder + "index.html", false},
        {folder + "index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isFileAddressInside(c.uri, folder), c.inside) << c.uri;

    // An empty folder is what resolvedFolder gives for a missing one, so a failed resolve lets
    // nothing in.
    EXPECT_FALSE(isFileAddressInside(base + "index.html", ""));
    EXPECT_FALSE(isFileAddressInside(base + "index.html", "/"));
    EXPECT_EQ(resolvedFolder(root + "/data/html/up/data/html"), folder);
    EXPECT_EQ(resolvedFolder(root + "/nothing"), "");
}
