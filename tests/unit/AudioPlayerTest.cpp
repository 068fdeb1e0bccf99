/*
 * These tests write WAV files into a temporary home, open them in a player, and check what the
 * player hands out and reports. No device runs, so each test plays the unit's part itself: it
 * pulls bytes with fill() and then calls played() to say that the queued audio has been heard.
 * What the delegate was told is kept as a list of strings, which lets one comparison check order
 * and path together. A player needs a stream before open() can succeed, because the format goes to
 * that unit.
 */
#include "audio/AudioPlayer.h"
#include "audio/AudioOutputUnit.h"

#include "TempHome.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvant;
using namespace orvant::test;

namespace {

struct Reports : AudioPlayerDelegate {
    std::vector<std::string> seen;
    void eof(const std::string& p) override { seen.push_back("eof " + p); }
    void stopped(const std::string& p) override { seen.push_back("stop " + p); }
    void error(const std::string& p) override { seen.push_back("error " + p); }
};

// A player on a real output unit that is never started: its format rules, no device.
struct PlayerFixture {
    TempHome home;
    // Declared ahead of the player, so it is destroyed after the player that was given its
    // address.
    AudioOutputUnit unit;
    AudioPlayer player;
    Reports reports;
    PlayerFixture() {
        player.setStream(&unit);
        player.setDelegate(&reports);
    }
    std::string file(const std::string& name) const { return home.path() + "/" + name; }
};

// Since 7 is odd, i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each following
// block by one. Byte 0 is 0 while byte 256 is 1793 mod 256, which is 1, so data read from a wrong
// offset that is a multiple of 256 still shows up.
std::string counting(std::size_t bytes) {
    std::string s(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        s[i] = static_cast<char>(i * 7 + i / 256);
    return s;
}

} // namespace

TEST(AudioPlayer, OpensTheFormatsTheUnitPlaysAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::string sox;  // made by sox, or
        WavBuilder built; // by hand
        bool opens;
        // What the unit must report after open(): 0 where the format was refused. The file without
        // a data chunk gives 2 although open() fails, because its format had already been passed
        // on when the search for data came up empty.
        int channels;
    };
    WavBuilder stereo16;
    stereo16.samples = std::string(44100 * 4 * 2 + 8, '\0');
    WavBuilder mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    mono8.samples = std::string(100, '\x80');
    WavBuilder stereo24;
    // Three bytes a sample make a six-byte frame, so the 60 bytes below are ten frames.
    stereo24.bits = 24;
    stereo24.samples = std::string(60, '\0');
    WavBuilder extensible = stereo16;
    extensible.tag = 0xFFFE;
    extensible.fmtSize = 40;
    WavBuilder shortFmt = stereo16;
    shortFmt.fmtSize = 14;
    WavBuilder noData = stereo16;
    noData.withData = false;
    WavBuilder fmtOf18 = stereo16;
    fmtOf18.fmtSize = 18;
    WavBuilder chunkBetween = stereo16;
    // Seven payload bytes make an odd-sized chunk, and RIFF starts the next chunk on an even
    // offset.
    chunkBetween.before = chunk("LIST", "INFOabc");
    WavBuilder rate22k = stereo16;
    rate22k.rate = 22050;
    WavBuilder fourChannels = stereo16;
    fourChannels.channels = 4;
    const Case cases[] = {
        {"16-bit stereo by sox", "-r 44100 -c 2 -b 16", {}, true, 2},
        {"8-bit mono by sox", "-r 44100 -c 1 -b 8", {}, true, 1},
        {"48,000 Hz", "-r 48000 -c 2 -b 16", {}, false, 0},
        {"32-bit float", "-r 44100 -c 2 -b 32 -e floating-point", {}, false, 0},
        {"16-bit stereo", "", stereo16, true, 2},
        {"8-bit mono", "", mono8, true, 1},
        {"24-bit stereo", "", stereo24, true, 2},
        {"an 18-byte fmt chunk", "", fmtOf18, true, 2},
        {"a chunk between fmt and data", "", chunkBetween, true, 2},
        {"the extensible tag", "", extensible, false, 0},
        {"22,050 Hz", "", rate22k, false, 0},
        {"four channels", "", fourChannels, false, 0},
        {"a short fmt chunk", "", shortFmt, false, 0},
        {"no data chunk, the format taken before", "", noData, false, 2},
    };
    for (const Case& c : cases) {
        // A new fixture for each case: a unit kept from the case before would still hold that
        // case's channel count, and the expected 0 would mean nothing.
        PlayerFixture f;
        const std::string path = f.file("a.wav");
        if (!c.sox.empty())
            shellOutput("sox -D -n " + c.sox + " '" + path + "' synth 0.1 sine 440 gain -3");
        else
            c.built.write(path);
        EXPECT_EQ(f.player.open(path), c.opens) << c.what;
        EXPECT_EQ(f.player.path(), c.opens ? path : "") << c.what;
        EXPECT_EQ(f.unit.channels(), c.channels) << c.what;
    }
    PlayerFixture f;
    EXPECT_FALSE(f.player.open(f.file("missing.wav")));
    put(f.file("text.wav"), "not a riff file at all");
    EXPECT_FALSE(f.player.open(f.file("text.wav")));
    EXPECT_FALSE(f.player.open(f.home.path()));
    AudioPlayer alone;
    WavBuilder().write(f.file("ok.wav"));
    EXPECT_FALSE(alone.open(f.file("ok.wav"))); // no stream
}

// A refused open() still lets go of the earlier file, so path, total time and fill() all behave as
// if nothing were open. The unit is different: it keeps the one channel of the mono file, as the
// 48,000 Hz format never reaches it.
TEST(AudioPlayer, ARefusedFileLeavesTheFormerFormatAndNoFile) {
    PlayerFixture f;
    WavBuilder mono;
    mono.channels = 1;
    mono.samples = "abcd";
    mono.write(f.file("mono.wav"));
    ASSERT_TRUE(f.player.open(f.file("mono.wav")));
    WavBuilder bad;
    bad.rate = 48000;
    bad.write(f.file("bad.wav"));
    EXPECT_FALSE(f.player.open(f.file("bad.wav")));
    EXPECT_EQ(f.player.path(), "");
    EXPECT_EQ(f.player.totalTime(), 0.0f);
    EXPECT_EQ(f.unit.channels(), 1);
    std::uint8_t buffer[16];
    EXPECT_EQ(f.player.fill(buffer, sizeof buffer), 0u);
}

TEST(AudioPlayer, TheLastShortReadIsPaddedThenStopAndEofRewind) {
    PlayerFixture f;
    WavBuilder w;
    // One full buffer and 100 bytes more, so the second fill() comes up short. The tail it returns
    // is those 100 bytes and the whole junk chunk, header included.
    w.samples = counting(AudioOutputUnit::kBufferSize + 100);
    w.after = chunk("junk", "zz"); // read as samples: playback runs to the end of the file
    w.write(f.file("a.wav"));
    ASSERT_TRUE(f.player.open(f.file("a.wav")));
    std::vector<std::uint8_t> buffer(AudioOutputUnit::kBufferSize, 0xEE);
    const std::string whole = w.samples + w.after;

    ASSERT_EQ(f.player.fill(buffer.data(), buffer.size()), buffer.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), whole.substr(0, buffer.size()));
    const std::string tail = whole.substr(buffer.size());
    // Padded for a sound device, but only the file's bytes count (a network stream sends those).
    ASSERT_EQ(f.player.fill(buffer.data(), buffer.size()), tail.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + tail.size()), tail);
    // The buffer still held the first block before this fill(), so the zeros here were written as
    // padding and are not left over.
    EXPECT_EQ(std::string(buffer.begin() + tail.size(), buffer.end()),
              std::string(buffer.size() - tail.size(), '\0'));
    EXPECT_TRUE(f.reports.seen.empty());

    // Zero means that the file has no more bytes. The delegate hears nothing yet, since the unit
    // may still be playing earlier buffers.
    EXPECT_EQ(f.player.fill(buffer.data(), buffer.size()), 0u);
    // The end is told once the unit has played what it queued.
    EXPECT_TRUE(f.reports.seen.empty());
    // Only now do the reports go out, stop before eof, and both carry the path although playback
    // has ended.
    f.player.played();
    const std::string path = f.file("a.wav");
    EXPECT_EQ(f.reports.seen, (std::vector<std::string>{"stop " + path, "eof " + path}));
    f.player.played(); // told once
    EXPECT_EQ(f.reports.seen.size(), 2u);
    // Rewound: the next play starts from the beginning.
    ASSERT_EQ(f.player.fill(buffer.data(), 8), 8u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 8), whole.substr(0, 8));
}

// WAV stores 8-bit samples unsigned, with silence in the middle at 0x80; zero bytes would be the
// lowest possible level. Two of the six bytes come from the file, so fill() returns 2 and pads
// four.
TEST(AudioPlayer, EightBitSilenceFillsTheLastBuffer) {
    PlayerFixture f;
    WavBuilder w;
    w.channels = 1;
    w.bits = 8;
    w.samples = "\x10\x20";
    w.write(f.file("a.wav"));
    ASSERT_TRUE(f.player.open(f.file("a.wav")));
    std::uint8_t buffer[6];
    ASSERT_EQ(f.player.fill(buffer, 6), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6),
              std::string("\x10\x20\x80\x80\x80\x80"));
}

TEST(AudioPlayer, LocateMovesWholeFramesAndAddsToTime) {
    PlayerFixture f;
    WavBuilder w;
    w.samples = counting(44100 * 4 * 3);
    w.write(f.file("a.wav"));
    ASSERT_TRUE(f.player.open(f.file("a.wav")));
    EXPECT_EQ(f.player.totalTime(), 3.0f);
    // Moving the position reports a stop even though nothing was played before it.
    f.player.locate(1.5f);
    EXPECT_EQ(f.reports.seen, (std::vector<std::string>{"stop " + f.file("a.wav")}));
    EXPECT_FLOAT_EQ(f.player.time(), 1.5f);
    std::uint8_t buffer[8];
    ASSERT_EQ(f.player.fill(buffer, 8), 8u);
    // 1.5 s * 44,100 frames * 4 bytes = 264,600, the offset at which reading must go on.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), w.samples.substr(264600, 8));
    // A time inside a frame goes to the frame's start.
    f.player.locate(0.00001f); // 1.764 bytes
    ASSERT_EQ(f.player.fill(buffer, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), w.samples.substr(0, 4));
    // Stopping also drops the time set by locate(), so time() starts again from zero.
    f.player.stop();
    EXPECT_EQ(f.player.time(), 0.0f);
}

TEST(AudioPlayer, ALocateBeforeTheStartHoldsAtTheStart) {
    PlayerFixture f;
    WavBuilder w;
    w.samples = counting(44100 * 4);
    w.write(f.file("a.wav"));
    ASSERT_TRUE(f.player.open(f.file("a.wav")));
    // Each value defeats a different shortcut: -0.0001 is only about 4.4 frames before the start,
    // -1e30 is beyond any integer offset, and NaN compares false with everything, so a plain test
    // for less than zero would let it through.
    for (float seconds : {-0.0001f, -1.0f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity()}) {
        // Moves away first; otherwise a locate() that did nothing would also be found at the
        // start.
        f.player.locate(0.5f);
        f.player.locate(seconds);
        EXPECT_EQ(f.player.time(), 0.0f) << seconds;
        std::uint8_t buffer[8];
        ASSERT_EQ(f.player.fill(buffer, 8), 8u) << seconds;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), w.samples.substr(0, 8))
            << seconds;
    }
    // Far past the end is the end of the file.
    f.reports.seen.clear();
    f.player.locate(std::numeric_limits<float>::infinity());
    std::uint8_t buffer[8];
    EXPECT_EQ(f.player.fill(buffer, 8), 0u);
    f.player.played();
    EXPECT_EQ(f.reports.seen.back(), "eof " + f.file("a.wav"));
}

TEST(AudioPlayer, TotalTimeCountsWholeFramesWithTheirFraction) {
    struct Case {
        // The rate is left at the builder's 44,100 Hz, so a frame is channels * bits / 8 bytes and
        // the time is whole frames / 44,100. With 176,402 bytes of 16-bit stereo, the division by
        // 4 gives 44,100 frames and leaves 2 bytes out: 1.0 s.
        std::uint16_t channels, bits;
        std::size_t bytes;
        float seconds;
    } cases[] = {
        {2, 16, 44100 * 4 * 3, 3.0f},
        {2, 16, 44100 * 6, 1.5f},
        {2, 16, 44100 * 4 + 2, 1.0f}, // a trailing half frame does not count
        {1, 8, 22050, 0.5f},
        {2, 24, 441 * 6, 0.01f},
        {1, 16, 0, 0.0f},
    };
    for (const auto& c : cases) {
        PlayerFixture f;
        WavBuilder w;
        w.channels = c.channels;
        w.bits = c.bits;
        w.samples = counting(c.bytes);
        w.write(f.file("a.wav"));
        ASSERT_TRUE(f.player.open(f.file("a.wav"))) << c.bytes;
        EXPECT_FLOAT_EQ(f.player.totalTime(), c.seconds)
            << c.channels << "x" << c.bits << " " << c.bytes << " bytes";
    }
}

TEST(AudioPlayer, StopWithoutAFileReportsAnEmptyPath) {
    PlayerFixture f;
    // The delegate is told even with no file open, and the path after the space is then empty.
    f.player.stop();
    EXPECT_EQ(f.reports.seen, (std::vector<std::string>{"stop "}));
}

TEST(AudioPlayer, PeakPowerOfAChannelTheStreamLacks) {
    PlayerFixture f;
    EXPECT_EQ(f.player.peakPower(0), -120.0f); // no format yet: no channels
    WavBuilder().write(f.file("a.wav"));
    ASSERT_TRUE(f.player.open(f.file("a.wav")));
    // Channel 1 exists in this stereo file but has played nothing, while channel 2 does not exist;
    // both give the same floor of -120.
    EXPECT_EQ(f.player.peakPower(1), -120.0f);
    EXPECT_EQ(f.player.peakPower(2), -120.0f);
}
