/*
 * Drives the player and recorder modules through the script calls a page would make and compares
 * the text each call evaluates to. Calls answer at once, while stops and file ends arrive later as
 * events that have to be pumped out of the harness's queue, so a test first acts, then collects
 * events, then reads the state again. Audio files are built on the spot from constant samples,
 * which makes lengths and peaks computable by hand. One test calls the path conversion directly,
 * and one needs a running JACK server because its file must really play.
 */
#include "BridgeHarness.h"
#include "JackServer.h"
#include "PageEvents.h"
#include "WavBuilder.h"

#include "modules/player/NativeCall_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace orvant;
using namespace orvant::test;

namespace {

// Samples are two bytes each, so 44100 * 2 mono frames make 176400 bytes. Both bytes are 0x11,
// which gives every sample the value 0x1111, or 4369. The peaks expected further down rest on that
// value.
std::string wav(const std::string& folder, const std::string& name, std::uint16_t channels,
                std::size_t frames) {
    WavBuilder w;
    w.channels = channels;
    w.samples = std::string(frames * channels * 2, '\x11');
    const std::string path = folder + "/" + name;
    w.write(path);
    return path;
}

// Nothing is escaped, so the text must hold no single quote or backslash.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Every event up to a marker: a stop of the player without a file posts a stop with an empty
// path after whatever was posted before it.
std::vector<std::vector<std::string>> eventsBeforeMarker(BridgeHarness& h) {
    // The player must hold no file here. Otherwise its stop would not carry the empty path, and
    // the marker would never be recognised.
    h.eval("$$player.stop()");
    std::vector<std::vector<std::string>> events;
    bool marked = false;
    // The marker has to be the last event waiting, because the loop's step fetches once more
    // before the condition looks at marked.
    h.pumpUntil([&] {
        for (std::string text = h.eval("$$app.getevent()"); !text.empty() && !marked;
             text = h.eval("$$app.getevent()")) {
            std::vector<std::string> fields;
            for (std::size_t start = 0;;) {
                std::size_t ff = text.find('\f', start);
                // For the last field ff is npos, and substr cuts the oversized count at the end of
                // the text. "player\fstop\f" therefore gives three fields, the third one empty,
                // which is what the marker comparison needs.
                fields.push_back(text.substr(start, ff - start));
                if (ff == std::string::npos)
                    break;
                start = ff + 1;
            }
            marked = fields == std::vector<std::string>{"player", "stop", ""};
            if (!marked)
                events.push_back(std::move(fields));
        }
        return marked;
    });
    EXPECT_TRUE(marked) << "no marker";
    return events;
}

} // namespace

TEST(PlayerPath, FileURLsNameTheirFile) {
    struct Case {
        const char* given;
        const char* path;
    };
    const Case cases[] = {
        {"/home/u/a.wav", "/home/u/a.wav"},
        {"file:///home/u/a.wav", "/home/u/a.wav"},
        {"file:///home/u/My%20Take.wav", "/home/u/My Take.wav"},
        {"file:///tmp/%E2%99%AA.wav", "/tmp/\xE2\x99\xAA.wav"},
        {"/home/u/100%25.wav", "/home/u/100%25.wav"}, // a plain path keeps its percent signs
        {"file:///bad%zz.wav", "/bad%zz.wav"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playerPath(c.given), c.path) << c.given;
}

TEST(PlayerModule, AnswersBeforeAndAfterAFile) {
    BridgeHarness h;
    EXPECT_EQ(h.eval("$$player.channels()"), "0");
    EXPECT_EQ(h.eval("$$player.status()"), "0");
    EXPECT_EQ(h.eval("$$player.file()"), "");
    EXPECT_EQ(h.eval("$$player.totaltime()"), "0");
    EXPECT_EQ(h.eval("$$player.time()"), "0");
    EXPECT_EQ(h.eval("$$player.peakpower(0)"), "-120");

    // Two seconds of one channel at 44100 frames a second, which totaltime() has to report as 2.
    const std::string mono = wav(std::string(std::getenv("HOME")), "mono.wav", 1, 44100 * 2);
    EXPECT_EQ(h.eval("$$player.open(" + quoted("file://" + mono) + ")"), "true");
    // The prefix is gone: file() answers the plain path, not the URL that was given.
    EXPECT_EQ(h.eval("$$player.file()"), mono);
    EXPECT_EQ(h.eval("$$player.channels()"), "1");
    EXPECT_EQ(h.eval("$$player.totaltime()"), "2");
    // Channels count from 0, so index 1 lies past a mono file and reads the same -120 as with no
    // file at all.
    EXPECT_EQ(h.eval("$$player.peakpower(1)"), "-120");
    // Moving the position also posts a stop with the file's path, which the event check at the end
    // expects.
    h.eval("$$player.locate(1.5)");
    EXPECT_EQ(h.eval("$$player.time()"), "1.5");

    const std::string bad = std::string(std::getenv("HOME")) + "/bad.wav";
    // Four bytes give the tag with no size or chunks behind it, so the open must fail. The failure
    // also drops the file opened before, leaving file() empty.
    put(bad, "RIFF");
    EXPECT_EQ(h.eval("$$player.open(" + quoted(bad) + ")"), "false");
    EXPECT_EQ(h.eval("$$player.file()"), "");
    EXPECT_EQ(eventsBeforeMarker(h),
              (std::vector<std::vector<std::string>>{{"player", "stop", mono}}))
        << "only the locate's stop; a failed open posts nothing";
}

// A value outside the range changes nothing, and the call answers the volume still in force. A
// page can thus tell a refusal from the returned number.
TEST(PlayerModule, VolumeTakesZeroToOneOnly) {
    BridgeHarness h;
    EXPECT_EQ(h.eval("$$player.volume()"), "1");
    EXPECT_EQ(h.eval("$$player.volume(0.5)"), "0.5");
    EXPECT_EQ(h.eval("$$player.volume(1.5)"), "0.5");
    EXPECT_EQ(h.eval("$$player.volume(-0.1)"), "0.5");
    // NaN compares false with everything, so a check written as "below 0 or above 1" would let it
    // through.
    EXPECT_EQ(h.eval("$$player.volume(NaN)"), "0.5");
    EXPECT_EQ(h.eval("$$player.volume(0)"), "0");
    EXPECT_EQ(h.eval("$$player.volume()"), "0");
    // The recorder keeps a volume of its own: the player's is 0 by now and does not show here.
    EXPECT_EQ(h.eval("$$recorder.volume(0.25)"), "0.25");
    EXPECT_EQ(h.eval("$$recorder.volume(2)"), "0.25");
}

TEST(PlayerModule, OutputAndInputTakeTheNetworkOnlyOnTrue) {
    BridgeHarness h;
    // Told apart without a link: the network output has two channels before any file, the
    // local unit none; the network input's gain is the (empty) status block's, the local one's
    // what was set.
    ASSERT_EQ(h.eval("$$recorder.volume(0.25)"), "0.25");
    struct Case {
        const char* flag;
        bool network;
    };
    // The flag alternates so that each step has to change something. The last case passes no
    // argument at all and must lead back from the network to the local unit, like false.
    const Case cases[] = {{"true", true}, {"false", false}, {"true", true}, {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(h.eval(std::string("$$player.output(") + c.flag + ")"), "undefined") << c.flag;
        EXPECT_EQ(h.eval(std::string("$$recorder.input(") + c.flag + ")"), "undefined") << c.flag;
        EXPECT_EQ(h.eval("$$player.channels()"), c.network ? "2" : "0") << c.flag;
        EXPECT_EQ(h.eval("$$recorder.volume()"), c.network ? "0" : "0.25") << c.flag;
    }
}

TEST(PlayerModule, StopWithoutAFilePostsAnEmptyPath) {
    BridgeHarness h;
    h.eval("$$player.stop()");
    auto events = pageEvents(h, "player", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"player", "stop", ""}));
}

TEST(RecorderModule, CreateAndStop) {
    BridgeHarness h;
    const std::string path = std::string(std::getenv("HOME")) + "/take.wav";
    EXPECT_EQ(h.eval("$$recorder.channels()"), "2");
    EXPECT_EQ(h.eval("$$recorder.time()"), "0");
    h.eval("$$recorder.stop()"); // no file: nothing posted
    // The second argument decides here: 2 is refused before a file appears at the path, while 4
    // creates it.
    EXPECT_EQ(h.eval("$$recorder.create(" + quoted(path) + ", 2)"), "false");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(h.eval("$$recorder.create(" + quoted(path) + ", 4)"), "true");
    EXPECT_EQ(h.eval("$$recorder.file()"), path);
    // The 46 bytes are on disk as soon as create returns, although time() still reads 0.
    EXPECT_EQ(std::filesystem::file_size(path), 46u);
    EXPECT_EQ(h.eval("$$recorder.time()"), "0");
    // With two channels the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(h.eval("$$recorder.peakpower(2)"), "-120");
    h.eval("$$recorder.stop()");
    auto events = pageEvents(h, "recorder", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"recorder", "stop", path}));
    // The marker comes from the player, which has no file in this harness. A second event from the
    // recorder would have been queued ahead of it and would show up in the list.
    EXPECT_EQ(eventsBeforeMarker(h), (std::vector<std::vector<std::string>>{})) << "posted once";
    EXPECT_EQ(h.eval("$$recorder.file()"), "");
}

TEST(PlayerModule, TheEndOfAFileComesAsStopThenEofAndPlayStartsAgain) {
    // Declared before the harness, so the server is still there when the harness is destroyed.
    JackServer server(44100);
    ASSERT_TRUE(server.running());
    BridgeHarness h;
    // 44100 / 5 is 8820 frames, a fifth of a second at the server's rate: long enough to see
    // status 1, short enough to wait for the end.
    const std::string path = wav(std::string(std::getenv("HOME")), "short.wav", 2, 44100 / 5);
    ASSERT_EQ(h.eval("$$player.open(" + quoted(path) + ")"), "true");
    h.eval("$$player.play()");
    EXPECT_EQ(h.eval("$$player.status()"), "1");
    auto events = pageEvents(h, "player", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"player", "stop", path}));
    EXPECT_EQ(events[1], (std::vector<std::string>{"player", "eof", path}));
    EXPECT_EQ(h.eval("$$player.status()"), "0");
    // No locate comes first: play after the end has to start the file over by itself, and the
    // second run must again give both events.
    h.eval("$$player.play()");
    EXPECT_EQ(h.eval("$$player.status()"), "1");
    EXPECT_EQ(pageEvents(h, "player", 2).size(), 2u);
    // Switching back to the local output closes the stream, the file stays.
    h.eval("$$player.play(); $$player.output(false)");
    // Play and the switch ran in one script, which leaves the short file little time to end on its
    // own in between.
    EXPECT_EQ(h.eval("$$player.status()"), "0");
    EXPECT_EQ(h.eval("$$player.file()"), path);
}

TEST(PlayerModule, PracticeSettingsLoopCountInAndPeaks) {
    BridgeHarness h;
    EXPECT_EQ(h.eval("$$player.speed()"), "100");
    EXPECT_EQ(h.eval("$$player.speed(75)"), "75");
    // Numbers out of range and text that is no number are both ignored, and the answer is the
    // speed still set. Pitch follows the same rule below.
    EXPECT_EQ(h.eval("$$player.speed(200)"), "75");
    EXPECT_EQ(h.eval("$$player.speed('fast')"), "75");
    EXPECT_EQ(h.eval("$$player.pitch()"), "0");
    EXPECT_EQ(h.eval("$$player.pitch(-3)"), "-3");
    EXPECT_EQ(h.eval("$$player.pitch(7)"), "-3");
    EXPECT_EQ(h.eval("$$player.setloop(0.5, 1)"), "false") << "no file";
    EXPECT_EQ(h.eval("$$player.countin(120, 2)"), "true");
    EXPECT_EQ(h.eval("$$player.countin(1000, 1)"), "false");
    // A second argument of 0 is accepted rather than refused like the tempo of 1000.
    EXPECT_EQ(h.eval("$$player.countin(120, 0)"), "true");

    const std::string home = std::getenv("HOME");
    const std::string track = wav(home, "track.wav", 2, 44100 * 2);
    EXPECT_EQ(h.eval("$$player.open(" + quoted(track) + ")"), "true");
    EXPECT_EQ(h.eval("$$player.setloop(0.5, 1)"), "true");
    EXPECT_EQ(h.eval("$$player.loopstart()"), "0.5");
    EXPECT_EQ(h.eval("$$player.loopend()"), "1");
    // The first argument picks the edge, 1 for the end and 0 for the start, and the second is
    // added to it: 1 + 0.25 gives 1.25.
    EXPECT_EQ(h.eval("$$player.nudgeloop(1, 0.25)"), "true");
    EXPECT_EQ(h.eval("$$player.loopend()"), "1.25");
    // The start would move to 0.5 + 2 = 2.5, behind the loop's end and the file's, so the loop
    // stays as it was.
    EXPECT_EQ(h.eval("$$player.nudgeloop(0, 2)"), "false");
    EXPECT_EQ(h.eval("$$player.setloop(1.5, 3)"), "false") << "past the end";
    EXPECT_EQ(h.eval("$$player.loopstart()"), "0.5");
    h.eval("$$player.clearloop()");
    EXPECT_EQ(h.eval("$$player.loopend()"), "0");

    // The first line holds the number of columns and the length in seconds, followed by one line
    // per column. The 133 fits the constant sample: 4369 / 32768 is 0.1333, in thousandths.
    const std::string peaks = "4 2.000\n0 133\n0 133\n0 133\n0 133\n";
    EXPECT_EQ(h.eval("$$player.peaks(" + quoted("file://" + track) + ", 4)"), peaks);
    std::size_t kept = 0;
    // Counts files ending in .peaks that lie directly in a folder named peaks, at whatever depth
    // that folder is. Each match adds 1, as the condition is a bool.
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(std::getenv("XDG_DATA_HOME")))
        kept += e.path().extension() == ".peaks" && e.path().parent_path().filename() == "peaks";
    EXPECT_EQ(kept, 1u) << "one cache entry beside the user's data";
    // The plain path must give the same text as the URL did.
    EXPECT_EQ(h.eval("$$player.peaks(" + quoted(track) + ", 4)"), peaks);
    const std::string bad = home + "/bad.wav";
    put(bad, "RIFF");
    // Without a column count the call is still valid, so the empty answer comes from the
    // unreadable file.
    EXPECT_EQ(h.eval("$$player.peaks(" + quoted(bad) + ")"), "");
    EXPECT_EQ(h.eval("$$player.peaks(" + quoted(home + "/gone.wav") + ")"), "");
}
