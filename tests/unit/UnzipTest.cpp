/*
 * Unpacks real archives, made with the zip tool or Python's zipfile, into a temporary home and
 * checks the tree that results. Archives with entries that lead out of the destination, or with
 * symbolic links, must be refused before the destination folder even appears. Links already
 * standing in the destination are a separate case, decided by whether they replace a folder or a
 * file. The tests run python3, zip and diff through the shell.
 */
#include "platform/Unzip.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace orvant;
using orvant::test::put;
using orvant::test::shellOutput;
using orvant::test::slurp;
using orvant::test::TempHome;
namespace fs = std::filesystem;

namespace {

// Builds an archive with Python's zipfile, which writes whatever entry names it is given.
void pythonZip(const std::string& archive, const std::string& entries) {
    int status = -1;
    // The script stands in double quotes for the shell, so the entries must quote their strings
    // with single quotes. The archive path reaches Python as argv[1].
    shellOutput("python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n" + entries +
                    "\nz.close()\" '" + archive + "'",
                &status);
    ASSERT_EQ(status, 0);
}

} // namespace

TEST(Unzip, UnpacksWhatZipPackedAndReplacesExistingFiles) {
    TempHome home;
    std::string src = home.path() + "/src";
    put(src + "/html/index.html", "<p>hi</p>");
    put(src + "/html/js/app.js", std::string(200000, 'x'));
    // No file lies in this folder, so only its own directory entry in the archive can bring it
    // back.
    fs::create_directories(src + "/html/empty");
    int status = -1;
    shellOutput("cd '" + src + "' && zip -qr ../bundle.zip html", &status);
    ASSERT_EQ(status, 0);

    std::string dest = home.path() + "/out/deeper";
    // The old text has 26 bytes and the new one 9, so overwriting without truncating would leave a
    // tail.
    put(dest + "/html/index.html", "old content that is longer");
    std::string error;
    ASSERT_TRUE(unzipFile(home.path() + "/bundle.zip", dest, &error)) << error;
    EXPECT_EQ(slurp(dest + "/html/index.html"), "<p>hi</p>");
    EXPECT_EQ(slurp(dest + "/html/js/app.js"), std::string(200000, 'x'));
    EXPECT_TRUE(fs::is_directory(dest + "/html/empty"));
    // diff -r exits with 0 only if both trees match, so it also catches extra files.
    shellOutput("diff -r '" + src + "/html' '" + dest + "/html'", &status);
    EXPECT_EQ(status, 0);
    // No temporary files are left beside the results.
    EXPECT_EQ(std::distance(fs::directory_iterator(dest + "/html"), fs::directory_iterator()), 3);

    std::string bytes = slurp(home.path() + "/bundle.zip");
    std::string dest2 = home.path() + "/frombuffer";
    ASSERT_TRUE(unzipBuffer(bytes.data(), bytes.size(), dest2, &error)) << error;
    EXPECT_EQ(slurp(dest2 + "/html/js/app.js"), std::string(200000, 'x'));
}

TEST(Unzip, RefusesUnsafeArchivesBeforeWritingAnything) {
    struct Case {
        const char* label;
        std::string entries;
    };
    // Where a harmless ok.txt comes first, checking entries one by one while writing would leave
    // it behind. The eight backslashes become four in C++, two after the shell and one in Python,
    // so the name is "..\evil.txt". For the link, the mode 0o120777 marks a symbolic link and sits
    // in the upper 16 bits of the attributes.
    const Case cases[] = {
        {"parent part", "z.writestr('ok.txt','fine')\nz.writestr('../evil.txt','bad')"},
        {"nested parent", "z.writestr('ok.txt','fine')\nz.writestr('a/../../evil.txt','bad')"},
        {"absolute", "z.writestr('ok.txt','fine')\nz.writestr('/tmp/evil.txt','bad')"},
        {"backslash parent", "z.writestr('ok.txt','fine')\nz.writestr('..\\\\\\\\evil.txt','bad')"},
        {"symbolic link",
         "z.writestr('ok.txt','fine')\ni=zipfile.ZipInfo('link')\ni.create_system=3\n"
         "i.external_attr=0o120777<<16\nz.writestr(i,'/etc')"},
    };
    for (const Case& c : cases) {
        TempHome home;
        std::string archive = home.path() + "/bad.zip";
        pythonZip(archive, c.entries);
        // Two levels deep, so that "../evil.txt" would land in out/evil.txt, still within the
        // temporary home, where the checks below look for it.
        std::string dest = home.path() + "/out/inner";
        std::string error;
        EXPECT_FALSE(unzipFile(archive, dest, &error)) << c.label;
        EXPECT_TRUE(error.find("unsafe entry") != std::string::npos ||
                    error.find("symbolic link") != std::string::npos)
            << c.label << ": " << error;
        EXPECT_FALSE(fs::exists(home.path() + "/out")) << c.label;
        EXPECT_FALSE(fs::exists(home.path() + "/out/evil.txt")) << c.label;
        EXPECT_FALSE(fs::exists(home.path() + "/evil.txt")) << c.label;
    }
}

TEST(Unzip, RefusesASymbolicLinkThatZipStored) {
    TempHome home;
    std::string src = home.path() + "/src";
    put(src + "/a.txt", "a");
    fs::create_symlink("/etc/passwd", src + "/link");
    int status = -1;
    // The -y option stores the link itself; without it zip would pack the contents of the file it
    // points to.
    shellOutput("cd '" + src + "' && zip -qy ../links.zip a.txt link", &status);
    ASSERT_EQ(status, 0);
    std::string error;
    EXPECT_FALSE(unzipFile(home.path() + "/links.zip", home.path() + "/out", &error));
    EXPECT_NE(error.find("link"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(home.path() + "/out"));
}

TEST(Unzip, LinksAlreadyInTheDestinationAreNotFollowed) {
    TempHome home;
    std::string archive = home.path() + "/a.zip";
    pythonZip(archive, "z.writestr('sub/x','inside')\nz.writestr('leaf','new')");
    std::string outside = home.path() + "/outside";
    put(outside + "/leaf", "keep");
    std::string dest = home.path() + "/dest";
    fs::create_directories(dest);
    // Here a link stands where the archive needs a folder: following it would write sub/x to
    // outside/x.
    fs::create_symlink(outside, dest + "/sub");
    std::string error;
    EXPECT_FALSE(unzipFile(archive, dest, &error));
    EXPECT_NE(error.find(dest + "/sub"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(outside + "/x"));

    // A link where a file goes is replaced by the file, its target left alone.
    fs::remove(dest + "/sub");
    // With the folder link gone the same archive unpacks, and sub is made as a real folder.
    // Writing through this link would turn outside/leaf from "keep" into "new".
    fs::create_symlink(outside + "/leaf", dest + "/leaf");
    ASSERT_TRUE(unzipFile(archive, dest, &error)) << error;
    EXPECT_FALSE(fs::is_symlink(dest + "/leaf"));
    EXPECT_EQ(slurp(dest + "/leaf"), "new");
    EXPECT_EQ(slurp(dest + "/sub/x"), "inside");
    EXPECT_EQ(slurp(outside + "/leaf"), "keep");
}

TEST(Unzip, FilesThatAreNoArchivesFail) {
    TempHome home;
    put(home.path() + "/text.zip", "this is not a zip archive at all");
    put(home.path() + "/empty.zip", "");
    for (const char* name : {"/text.zip", "/empty.zip", "/missing.zip"}) {
        // Declared inside the loop so that a message from one name cannot satisfy the check for
        // the next.
        std::string error;
        EXPECT_FALSE(unzipFile(home.path() + name, home.path() + "/out", &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    std::string error;
    // "PK" begins like a zip signature but is too short to hold a record.
    EXPECT_FALSE(unzipBuffer("PK", 2, home.path() + "/out", &error));
    EXPECT_FALSE(unzipBuffer(nullptr, 0, home.path() + "/out", &error));
    EXPECT_FALSE(fs::exists(home.path() + "/out"));
}
