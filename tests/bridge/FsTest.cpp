/*
 * Exercises the $$fs functions from script against real files below HOME, then checks both the
 * returned text and what is left on disk. The harness gives every result as text: "undefined" for
 * success without a value, "throw:" and the message for a failure, so one comparison covers either
 * outcome. Results that come later are read as "fs" page events, and file dialogs as messages
 * recorded by the harness's browser. HOME and the XDG variables the tests read must be set before
 * a test body runs.
 */
#include "BridgeHarness.h"
#include "PageEvents.h"
#include "ScopedEnv.h"
#include "core/Json.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

using namespace orvant::test;
namespace fs = std::filesystem;

namespace {

// A JavaScript string literal.
std::string js(const std::string& s) {
    // A dumped JSON string also works as a script literal, so quotes, backslashes and line breaks
    // in a path or text do not end it early.
    return orvant::Json(s).dump();
}

// Reads the variable on each call, so the result changes while a ScopedEnv replaces HOME. It must
// be set, as a std::string cannot be made from a null pointer.
std::string home() {
    return std::getenv("HOME");
}

class Fs : public ::testing::Test {
protected:
    BridgeHarness h;
    // Builds one call with every argument as a string: call("copy", {a, b}) evaluates
    // $$fs.copy("...","..."). Tests that need to pick apart the result within the script write it
    // out themselves.
    std::string call(const std::string& method, std::initializer_list<std::string> args = {}) {
        std::string script = "$$fs." + method + "(";
        bool first = true;
        for (const auto& a : args) {
            script += (first ? "" : ",") + js(a);
            first = false;
        }
        return h.eval(script + ")");
    }
};

} // namespace

// Files may grow only to `limit` bytes while it lives, as on a disk that is about to be full.
class FileSizeLimit {
public:
    // The limit holds for the whole process, not one file, so keep the object in a block around
    // just the calls under test.
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the
        // "File too large" the test expects.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        // Only the soft limit drops. The hard one stays, so the destructor can raise the soft
        // limit again without privileges.
        small.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Put back after the limit is lifted, so no write can meet the old handler while the small
        // limit still holds.
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// The file has 4 bytes and the limit is 10, so a plain append could place 6 bytes before failing.
// Those must be gone again afterwards. The hex call asks for 50 bytes, which does not fit either.
TEST_F(Fs, AFailedAppendLeavesTheFileAsItWas) {
    std::string file = home() + "/log.txt";
    put(file, "kept");
    {
        FileSizeLimit limit(10);
        EXPECT_EQ(call("appendString", {file, std::string(100, 'x')}), "throw:File too large");
        EXPECT_EQ(call("appendData", {file, std::string(100, 'A')}), "throw:File too large");
    }
    EXPECT_EQ(slurp(file), "kept");
}

TEST_F(Fs, WellKnownFolders) {
    h.queue().setAppName("tk30-editor");
    std::string config = std::getenv("XDG_CONFIG_HOME");
    // No video folder is listed, which is what sends "movies" to the documents folder below. $HOME
    // inside a value has to be expanded, while /srv/incoming is taken as it is.
    put(config + "/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                    "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                    "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                    "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n");
    std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/Tarvik/tk30-editor/";
    EXPECT_EQ(call("separator"), "/");
    struct Case {
        const char* where;
        std::string folder;
    };
    // Names match in any case, each result ends in a slash, and a name that stands for no folder
    // of its own, such as "data" or the empty one, gives the documents folder.
    const Case cases[] = {
        {"home", home() + "/"},          {"HOME", home() + "/"},
        {"music", home() + "/Musik/"},   {"movies", home() + "/Docs/"}, // not configured: documents
        {"Downloads", "/srv/incoming/"}, {"Temporary", std::string(std::getenv("TMPDIR")) + "/"},
        {"library", data + "data/"},     {"bundle", data},
        {"data", home() + "/Docs/"},     {"", home() + "/Docs/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("path", {c.where}), c.folder) << c.where;
    // Nothing in the test creates this folder, so the calls above must have.
    EXPECT_TRUE(fs::is_directory(data + "data"));

    // With the configuration gone, music falls back to the home folder. The earlier answer, Musik,
    // must not be remembered.
    fs::remove(config + "/user-dirs.dirs");
    EXPECT_EQ(call("path", {"music"}), home() + "/");
}

TEST_F(Fs, ContentsListsVisibleEntriesAndFiltersByExtension) {
    std::string folder = home() + "/songs";
    put(folder + "/a.wav", "aaaa");
    put(folder + "/B.WAV", "b");
    put(folder + "/c.txt", "ccc");
    put(folder + "/.hidden.wav", "h");
    fs::create_directories(folder + "/sub");
    // The order ignores case, since by bytes B.WAV would come before a.wav. The hidden file is
    // left out, and the extra slashes at the end of the path change nothing.
    EXPECT_EQ(h.eval("JSON.parse($$fs.contents(" + js(folder + "//") +
                     ")).map(e => e.name + (e.directory ? '/' : '')).join()"),
              "a.wav,B.WAV,c.txt,sub/");
    // The extension is given without a dot and matches B.WAV too; the folder sub drops out.
    EXPECT_EQ(
        h.eval("JSON.parse($$fs.contents(" + js(folder) + ", 'wav')).map(e => e.name).join()"),
        "a.wav,B.WAV");
    // Parsing and writing the JSON again removes any difference in spacing but keeps the order of
    // the keys, so this fixes the full set of fields and their order.
    EXPECT_EQ(h.eval("JSON.stringify(JSON.parse($$fs.contents(" + js(folder) + ", 'txt')))"),
              "[{\"deletable\":true,\"directory\":false,\"name\":\"c.txt\",\"readable\":true,"
              "\"size\":3,\"writable\":true}]");
    // A missing folder is an error, whereas an existing empty one gives an empty list.
    EXPECT_EQ(call("contents", {home() + "/empty-not-there"}), "throw:No such file or directory");
    fs::create_directories(home() + "/empty");
    EXPECT_EQ(call("contents", {home() + "/empty"}), "[]");
}

// A name that is not UTF-8 is listed mended, and the rest of the folder with it.
TEST_F(Fs, ContentsMendsANameThatIsNotUtf8) {
    std::string folder = home() + "/mixed";
    put(folder + "/a.txt", "a");
    put(folder + "/bad\xff\xfe.txt", "bad");
    put(folder + "/cut\xc3.txt", "cut");
    put(folder + "/z\xc3\xa9.txt", "z");
    // Each byte that cannot be decoded becomes one U+FFFD: two for \xff\xfe, one for the cut-off
    // \xc3. The size of 3 shows that the file was still looked up by its real name.
    EXPECT_EQ(h.eval("JSON.parse($$fs.contents(" + js(folder) +
                     ")).map(e => e.name + ':' + e.size).join()"),
              "a.txt:1,bad\uFFFD\uFFFD.txt:3,cut\uFFFD.txt:3,z\u00e9.txt:1");
    EXPECT_EQ(h.eval("JSON.parse($$fs.contents(" + js(folder) + ", 'txt')).length"), "4");
}

TEST_F(Fs, StatOfAFolderAndOfAFile) {
    std::string folder = home() + "/My Folder";
    put(folder + "/f.bin", "12345");
    // The slash at the end must not leave the name empty.
    EXPECT_EQ(h.eval("var e = JSON.parse($$fs.stat(" + js(folder + "/") +
                     ")); e.name + '|' + e.directory"),
              "My Folder|true");
    EXPECT_EQ(h.eval("var e = JSON.parse($$fs.stat(" + js(folder + "/f.bin") +
                     ")); e.name + '|' + e.directory + '|' + e.size"),
              "f.bin|false|5");
    EXPECT_EQ(call("stat", {folder + "/none"}), "throw:No such file or directory");
}

TEST_F(Fs, ReadDataWithOptions) {
    std::string file = home() + "/four.bin";
    put(file, std::string("\x01\x02\x03\x04", 4));
    struct Case {
        std::string options;
        std::string result;
    };
    // A length past the end is cut, so offset 2 and length 3 give two bytes, and a negative length
    // reads to the end. Fractions are dropped: 1.9 and 1.9 read one byte at offset 1. An offset
    // beyond the file gives nothing, while options that are incomplete, of the wrong type or not
    // an object throw.
    const Case cases[] = {
        {"", "01020304"},
        {"{\"offset\":2,\"length\":3}", "0304"},
        {"{\"offset\":0,\"length\":-1}", "01020304"},
        {"{\"offset\":1,\"length\":2}", "0203"},
        {"{\"offset\":1.9,\"length\":1.9}", "02"},
        {"{\"offset\":9,\"length\":2}", ""},
        {"{\"offset\":-1,\"length\":2}", "0102"}, // an offset that cannot be reached
        {"{\"offset\":3,\"length\":-5}", "04"},
        {"{\"offset\":1}", "throw:system exception"},
        {"{\"offset\":\"1\",\"length\":1}", "throw:system exception"},
        {"[1,2]", "throw:system exception"},
        {"nonsense", "throw:system exception"},
    };
    for (const Case& c : cases) {
        // Empty options leave the second argument out altogether instead of passing an empty
        // string.
        std::string script = "$$fs.readData(" + js(file) +
                             (c.options.empty() ? std::string() : "," + js(c.options)) + ")";
        EXPECT_EQ(h.eval(script), c.result) << c.options;
    }
    EXPECT_EQ(call("readData", {home() + "/missing"}), "throw:No such file or directory");
}

TEST_F(Fs, ReadAndWriteTextAndBytes) {
    std::string file = home() + "/t.txt";
    put(file, "\xEF\xBB\xBFhi");
    EXPECT_EQ(call("readString", {file}), "\xEF\xBB\xBFhi"); // U+FEFF stays first
    // The explicit length keeps the zero byte in the file. readString() then stops at it and gives
    // only "ab".
    put(file, std::string("ab\0cd", 5));
    EXPECT_EQ(call("readString", {file}), "ab");

    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC\nline";
    EXPECT_EQ(call("writeString", {file, text}), "undefined");
    EXPECT_EQ(slurp(file), text);
    EXPECT_EQ(call("readString", {file}), text);

    std::string bin = home() + "/d.bin";
    // Hex is taken in pairs, so the single F at the end is dropped.
    EXPECT_EQ(call("writeData", {bin, "0102F"}), "undefined");
    EXPECT_EQ(slurp(bin), std::string("\x01\x02", 2));
    // A character that is not a hex digit counts as 0: zz becomes 00 and 1x becomes 10.
    call("writeData", {bin, "zz1x"});
    EXPECT_EQ(slurp(bin), std::string("\x00\x10", 2));
    call("appendData", {bin, "FF"});
    EXPECT_EQ(slurp(bin), std::string("\x00\x10\xFF", 3));

    std::string fresh = home() + "/new/log.txt";
    // Appending creates a missing file, as the next calls show, but not a missing folder.
    EXPECT_EQ(call("appendString", {fresh, "x"}), "throw:No such file or directory");
    fresh = home() + "/log.txt";
    call("appendString", {fresh, "one "});
    call("appendString", {fresh, "two"});
    EXPECT_EQ(slurp(fresh), "one two");

    // Writing replaces the file as a whole and keeps its permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // The new text is shorter than the old one, so a write without truncation would leave a tail
    // behind.
    call("writeString", {file, "short"});
    EXPECT_EQ(slurp(file), "short");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(call("writeString", {home() + "/no/such/folder/f", "x"}),
              "throw:No such file or directory");
    EXPECT_EQ(call("writeString", {home(), "x"}), "throw:Is a directory");
}

TEST_F(Fs, CopyNeverReplacesAndMoveNeitherOne) {
    std::string a = home() + "/a.txt", b = home() + "/b.txt";
    put(a, "from");
    put(b, "keep me");
    EXPECT_EQ(call("copy", {a, b}), "throw:File exists");
    EXPECT_EQ(slurp(b), "keep me");
    // rename() silently replaces an existing file, so a move needs its own refusal. Both files are
    // read afterwards to show that neither changed.
    EXPECT_EQ(call("move", {a, b}), "throw:File exists");
    EXPECT_EQ(slurp(a), "from");
    EXPECT_EQ(slurp(b), "keep me");

    std::string c = home() + "/c.txt";
    put(a, std::string(300000, 'q'));
    EXPECT_EQ(call("copy", {a, c}), "undefined");
    EXPECT_EQ(slurp(c), slurp(a));
    EXPECT_EQ(call("copy", {home() + "/missing", home() + "/d.txt"}),
              "throw:No such file or directory");
    EXPECT_EQ(call("copy", {home(), home() + "/d.txt"}), "throw:Is a directory");

    std::string moved = home() + "/moved.txt";
    EXPECT_EQ(call("move", {c, moved}), "undefined");
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(slurp(moved), std::string(300000, 'q'));
    EXPECT_EQ(call("move", {home() + "/missing", moved + "2"}), "throw:No such file or directory");
    // No temporary copies are left behind.
    for (const auto& e : fs::directory_iterator(home()))
        EXPECT_EQ(e.path().filename().string().find(".copy-"), std::string::npos);
}

// Inside the test's own home folder: were the refusal missing, only that would move.
TEST_F(Fs, MoveNeitherTakesTheHomeFolderAwayNorFillsItsPath) {
    // Copied once, because HOME points elsewhere for part of this test and home() would follow it.
    std::string own = home();
    put(own + "/kept.txt", "k");
    EXPECT_EQ(call("move", {own, own + "-moved"}), "throw:Operation not permitted");
    // The same folder spelled with a slash at the end has to be recognised as the home folder too.
    EXPECT_EQ(call("move", {own + "/", own + "-moved"}), "throw:Operation not permitted");
    EXPECT_FALSE(fs::exists(own + "-moved"));
    EXPECT_EQ(slurp(own + "/kept.txt"), "k");

    // As if the home folder had gone: its path does not take another folder.
    std::string gone = own + "/gone";
    fs::create_directories(own + "/other");
    {
        ScopedEnv movedAway("HOME", gone);
        EXPECT_EQ(call("move", {own + "/other", gone}), "throw:Operation not permitted");
    }
    EXPECT_FALSE(fs::exists(gone));
    // With HOME restored the same folder moves without trouble, so the refusal above came from the
    // target path and not from the folder.
    EXPECT_EQ(call("move", {own + "/other", own + "/other2"}), "undefined");
}

TEST_F(Fs, MkdirAndUnlink) {
    std::string deep = home() + "/x/y/z";
    EXPECT_EQ(call("mkdir", {deep}), "undefined");
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(call("mkdir", {deep}), "undefined"); // an existing folder is success
    put(home() + "/file", "f");
    // An existing path counts as success only when it is a folder.
    EXPECT_EQ(call("mkdir", {home() + "/file"}), "throw:Not a directory");

    put(deep + "/.hidden", "h");
    put(home() + "/x/y/f.txt", "f");
    // A link inside the tree goes, what it points to stays.
    put(home() + "/outside/precious.txt", "p");
    // Following this link while removing the tree would delete precious.txt, which lies outside x.
    fs::create_directory_symlink(home() + "/outside", home() + "/x/link");
    EXPECT_EQ(call("unlink", {home() + "/x/"}), "undefined");
    EXPECT_FALSE(fs::exists(home() + "/x"));
    EXPECT_EQ(slurp(home() + "/outside/precious.txt"), "p");
    EXPECT_EQ(call("unlink", {home() + "/file"}), "undefined");
    EXPECT_FALSE(fs::exists(home() + "/file"));
    EXPECT_EQ(call("unlink", {home() + "/file"}), "throw:No such file or directory");

    // The home folder itself and "." names are refused before anything goes.
    put(home() + "/kept/k.txt", "k");
    EXPECT_EQ(call("unlink", {home()}), "throw:Operation not permitted");
    // This path names the home folder in another way, so comparing it with HOME as plain text
    // would not be enough to refuse it.
    EXPECT_EQ(call("unlink", {home() + "/kept/.."}), "throw:Invalid argument");
    EXPECT_EQ(call("unlink", {home() + "/kept/."}), "throw:Invalid argument");
    EXPECT_EQ(slurp(home() + "/kept/k.txt"), "k");
}

TEST_F(Fs, UnzipUsesTheSafeUnzip) {
    std::string src = home() + "/src";
    put(src + "/html/index.html", "<p>x</p>");
    int status = -1;
    // Packed from inside src, so the archive holds html/index.html. The status check makes a
    // failing zip command stop the test here.
    shellOutput("cd '" + src + "' && zip -qr ../ok.zip html", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(call("unzip", {home() + "/ok.zip", home() + "/out"}), "undefined");
    EXPECT_EQ(slurp(home() + "/out/html/index.html"), "<p>x</p>");

    // Run from src/html, where ../../ is the home folder: bad.zip gets one ordinary entry and one
    // whose name climbs two levels up.
    shellOutput("cd '" + src + "/html' && zip -q ../../bad.zip index.html ../../ok.zip", &status);
    ASSERT_EQ(status, 0);
    // Confirms that zip kept the ../../ in the name; without it the refusal below would prove
    // nothing.
    ASSERT_NE(shellOutput("unzip -l '" + home() + "/bad.zip'").find("../../ok.zip"),
              std::string::npos);
    std::string result = call("unzip", {home() + "/bad.zip", home() + "/unpacked/inner"});
    EXPECT_EQ(result.rfind("throw:", 0), 0u) << result;
    // Not even the outer folder may remain, although index.html alone could have been unpacked.
    EXPECT_FALSE(fs::exists(home() + "/unpacked"));
    EXPECT_EQ(call("unzip", {home() + "/missing.zip", home() + "/o"}).rfind("throw:", 0), 0u);
}

TEST_F(Fs, DialogsAreRequestsToTheBrowser) {
    // A reference, so it also shows the messages sent by the calls that follow.
    auto& sent = h.browser().messages;
    EXPECT_EQ(h.eval("$$fs.openfilename('[\"lvx\",\"tsl\"]')"), "undefined");
    EXPECT_EQ(h.eval("$$fs.openfilename()"), "undefined");
    EXPECT_EQ(h.eval("$$fs.openfilename('{\"a\":1}')"), "throw:system exception");
    EXPECT_EQ(h.eval("$$fs.openfilename('[3]')"), "throw:system exception");
    EXPECT_EQ(h.eval("$$fs.savefilename('backup', 'tsl')"), "undefined");
    EXPECT_EQ(h.eval("$$fs.savefilename()"), "undefined");
    EXPECT_EQ(h.eval("$$fs.openmediafile('/music')"), "undefined");
    EXPECT_EQ(h.eval("$$fs.openmediafile()"), "undefined");
    // A title after the usual arguments says what the file is for.
    EXPECT_EQ(h.eval("$$fs.openfilename('[\"alb\"]', 'Choose a backup')"), "undefined");
    EXPECT_EQ(h.eval("$$fs.savefilename('TK-30', 'alb', 'Save a backup')"), "undefined");
    using Args = std::vector<std::string>;
    // Ten calls but eight messages, as the two that throw must not open a dialog.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0].name, "cef_open_panel");
    // Each extension becomes a label and a pattern, both ended by a form feed: lvx gives lvx and
    // *.lvx. Arguments the page leaves out arrive as empty strings.
    EXPECT_EQ(sent[0].args, (Args{"lvx\f*.lvx\ftsl\f*.tsl\f", ""}));
    EXPECT_EQ(sent[1].args, (Args{"", ""}));
    EXPECT_EQ(sent[2].name, "cef_save_panel");
    EXPECT_EQ(sent[2].args, (Args{"backup", "tsl", ""}));
    EXPECT_EQ(sent[3].args, (Args{"", "", ""}));
    EXPECT_EQ(sent[4].name, "cef_open_media_panel");
    EXPECT_EQ(sent[4].args, (Args{"/music"}));
    EXPECT_EQ(sent[5].args, (Args{""}));
    EXPECT_EQ(sent[6].args, (Args{"alb\f*.alb\f", "Choose a backup"}));
    EXPECT_EQ(sent[7].args, (Args{"TK-30", "alb", "Save a backup"}));
}

TEST_F(Fs, MediaStoreNumbersCollisionsAndDeletesByUrl) {
    h.queue().setAppName("tk30-editor");
    std::string store = std::string(std::getenv("XDG_DATA_HOME")) + "/Tarvik/tk30-editor/data/";
    std::string song = home() + "/in/song.wav";
    put(song, "RIFF....WAVE");
    EXPECT_EQ(call("importmediafile", {song}), "undefined");
    EXPECT_EQ(call("importmediafile", {song}), "undefined");
    auto events = pageEvents(h, "fs", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0][1], "importmediafile");
    std::string escaped = "file://" + store + "song.wav";
    // The event's JSON writes every slash as \/. After an insertion the slash sits at at + 1, so
    // the search goes on from at + 2 and does not find it again.
    for (auto at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2))
        escaped.insert(at, "\\");
    EXPECT_EQ(events[0][2], "{\"url\":\"" + escaped + "\"}");
    auto url = [&](std::size_t i) { return h.eval("JSON.parse(" + js(events[i][2]) + ").url"); };
    EXPECT_EQ(url(0), "file://" + store + "song.wav");
    // The name is taken by the first import, so the number goes in before the dot and the earlier
    // copy stays.
    EXPECT_EQ(url(1), "file://" + store + "song_1.wav");
    EXPECT_EQ(slurp(store + "song_1.wav"), "RIFF....WAVE");

    // Without a dot the number goes in front.
    put(home() + "/in/song", "s");
    call("importmediafile", {home() + "/in/song"});
    call("importmediafile", {home() + "/in/song"});
    EXPECT_TRUE(fs::exists(store + "song"));
    EXPECT_TRUE(fs::exists(store + "_1song"));

    // Spaces, percent signs and other letters are escaped as UTF-8.
    std::string odd = home() + "/in/50% mix \xC3\xA9.wav";
    put(odd, "o");
    // Takes the events of the two imports above, so that the next one read belongs to the odd
    // name.
    pageEvents(h, "fs", 2, std::chrono::milliseconds(0));
    call("importmediafile", {odd});
    auto more = pageEvents(h, "fs", 1);
    ASSERT_EQ(more.size(), 1u);
    std::string oddUrl = h.eval("JSON.parse(" + js(more[0][2]) + ").url");
    EXPECT_EQ(oddUrl, "file://" + store + "50%25%20mix%20%C3%A9.wav");

    // The URL the import gave deletes the copy; so does its plain path.
    EXPECT_EQ(call("deletemediafile", {oddUrl}), store + "50% mix \xC3\xA9.wav");
    EXPECT_FALSE(fs::exists(store + "50% mix \xC3\xA9.wav"));
    EXPECT_EQ(call("deletemediafile", {store + "song.wav"}), store + "song.wav");
    EXPECT_EQ(call("deletemediafile", {store + "song.wav"}), "");

    // A copy that fails for another reason ends the numbering and says why.
    EXPECT_EQ(call("importmediafile", {home() + "/in/missing.wav"}),
              "throw:No such file or directory");
    // A failed import only throws; the page gets no event for it.
    EXPECT_TRUE(pageEvents(h, "fs", 1, std::chrono::milliseconds(50)).empty());
    EXPECT_EQ(call("mediafileinfo", {song}), "");
}

TEST_F(Fs, VolumesStartWithTheRootAndAFixedDiskIsNotEjected) {
    // The label differs between machines, so only its type is checked.
    EXPECT_EQ(h.eval("var v = JSON.parse($$fs.volumes()); v[0].mount + '|' + typeof v[0].volume"),
              "/|string");
    // The call itself succeeds and the failure comes as an event of four fields: fs,
    // unmountfailed, the mount point and a reason. The wording depends on the system, so it need
    // only be there.
    EXPECT_EQ(call("unmount", {"/"}), "undefined");
    auto events = pageEvents(h, "fs", 1, std::chrono::milliseconds(0));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].size(), 4u);
    EXPECT_EQ(events[0][1], "unmountfailed");
    EXPECT_EQ(events[0][2], "/");
    EXPECT_FALSE(events[0][3].empty());
}

TEST_F(Fs, WritingThroughALinkWritesItsTargetEvenWhenItIsMissing) {
    std::string folder = home() + "/links";
    fs::create_directories(folder + "/real");
    // A relative target counts from the link's own folder. The chain thus runs from chain to
    // dangling to real/new.txt, which does not exist yet.
    fs::create_symlink("real/new.txt", folder + "/dangling");
    fs::create_symlink(folder + "/dangling", folder + "/chain");
    fs::create_symlink("loop", folder + "/loop");
    EXPECT_EQ(call("writeString", {folder + "/chain", "one"}), "undefined");
    // Replacing a file by renaming a new one over the given path would turn the link into a plain
    // file, so both links are checked as well as the target.
    EXPECT_TRUE(fs::is_symlink(folder + "/chain"));
    EXPECT_TRUE(fs::is_symlink(folder + "/dangling"));
    EXPECT_EQ(slurp(folder + "/real/new.txt"), "one");
    // The hex 3435 is the text "45".
    EXPECT_EQ(call("writeData", {folder + "/dangling", "3435"}), "undefined");
    EXPECT_EQ(slurp(folder + "/real/new.txt"), "45");
    // The link points to itself, so there is no target to write. The call must fail and leave the
    // link in place.
    EXPECT_EQ(call("writeString", {folder + "/loop", "x"}),
              "throw:Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(folder + "/loop"));
}
