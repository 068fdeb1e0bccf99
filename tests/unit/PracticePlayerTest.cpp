// The practice player on a real JACK server (dummy driver at 44,100 Hz): speed with the pitch
// kept, pitch at full speed, the loop's seam and the count-in as a peer hears them; and the
// waveform peaks with their cache.
#include "audio/AudioOutputUnit.h"
#include "audio/AudioPlayer.h"
#include "audio/WavePeaks.h"
#include "modules/player/PeakCache.h"

#include "AudioPeer.h"
#include "AudioReports.h"
#include "JackServer.h"
#include "TempHome.h"
#include "TimeScale.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = "Orvant-" + std::to_string(::getpid());
constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kRate = 44100;

// A stereo sine of this frequency and level (of full scale), starting at phase 0.
std::vector<std::int16_t> tone(double hz, double seconds, double level = 0.5) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(
            std::lround(level * 32767 * std::sin(2 * kPi * hz * i / kRate)));
    return s;
}

void writeWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    WavBuilder w;
    w.samples = pcm16(samples);
    w.write(path);
}

std::size_t firstSound(const std::vector<std::int16_t>& s, int above = 0) {
    std::size_t i = 0;
    while (i < s.size() && std::abs(s[i]) <= above)
        ++i;
    return i;
}

// The frequency of a tone from its rising zero crossings, interpolated between samples.
double frequencyOf(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at =
                static_cast<double>(i - 1) + s[i - 1] / static_cast<double>(s[i - 1] - s[i]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * kRate / (last - first) : 0;
}

struct PracticeFixture : ::testing::Test {
    JackServer server{kRate};
    TempHome home;
    AudioPeer peer;
    AudioOutputUnit unit;
    AudioPlayer player;
    std::string file(const std::string& name) const { return home.path() + "/" + name; }

    void SetUp() override {
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(peer.ok());
        player.setStream(&unit);
    }
    // Plays and captures until this many frames after the first sound were heard.
    std::vector<std::int16_t> hear(std::size_t frames, int above = 0) {
        peer.clear();
        player.play();
        EXPECT_EQ(peer.captureFrom(kProgram), 2);
        const bool heard = waitFor(
            [&] {
                const auto l = peer.captured(0);
                const std::size_t first = firstSound(l, above);
                return first < l.size() && l.size() - first >= frames;
            },
            20s);
        EXPECT_TRUE(heard) << peer.capturedFrames() << " frames captured";
        return peer.captured(0);
    }
};

TEST_F(PracticeFixture, SpeedKeepsThePitchAndPitchMovesItAtFullSpeed) {
    writeWav(file("tone.wav"), tone(441, 4));
    ASSERT_TRUE(player.open(file("tone.wav")));
    struct Case {
        double speed, semitones, hz;
    };
    for (const Case c : {Case{75, 0, 441}, Case{100, 3, 441 * std::pow(2.0, 3 / 12.0)},
                         Case{50, -6, 441 * std::pow(2.0, -6 / 12.0)}}) {
        ASSERT_TRUE(player.setSpeed(c.speed));
        ASSERT_TRUE(player.setPitch(c.semitones));
        const auto left = hear(kRate);
        player.stop();
        const std::size_t first = firstSound(left);
        // Past SoundTouch's start, where its first window still ramps.
        const double hz = frequencyOf(left, first + kRate / 4, first + kRate);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01) << "at " << c.speed << " % and " << c.semitones;
    }
    EXPECT_FALSE(player.setSpeed(49.9));
    EXPECT_FALSE(player.setSpeed(125.1));
    EXPECT_FALSE(player.setPitch(6.5));
    EXPECT_FALSE(player.setSpeed(NAN));
    EXPECT_EQ(player.speed(), 50);
    EXPECT_EQ(player.pitch(), -6);
}

TEST_F(PracticeFixture, HalfSpeedTakesTwiceAsLongAndTheTimeIsTheTracks) {
    writeWav(file("tone.wav"), tone(441, 1.5));
    ASSERT_TRUE(player.open(file("tone.wav")));
    ASSERT_TRUE(player.setSpeed(50));
    player.play();
    // Two seconds of sound are one second of the track.
    ASSERT_TRUE(waitFor([&] { return unit.time() >= 2.0f; }));
    const float t = player.time();
    EXPECT_GE(t, 1.0f);
    EXPECT_LT(t, 1.5f);
    // The whole file at half speed: three seconds (give or take SoundTouch's tail).
    // Once the end was heard the position is the start again.
    EXPECT_TRUE(waitFor([&] { return unit.status() == 0 && player.time() == 0.0f; }))
        << player.time();
}

TEST_F(PracticeFixture, TheLoopSeamHasNoGapAndNoClick) {
    // 441 Hz has a period of 100 frames; a loop of 2,218 frames ends 18 frames off the phase
    // it started at, which a plain jump would turn into a step of over half the level.
    const auto samples = tone(441, 3);
    writeWav(file("tone.wav"), samples);
    ASSERT_TRUE(player.open(file("tone.wav")));
    const float a = 0.5f, b = a + 2218.0f / kRate;
    ASSERT_TRUE(player.setLoop(a, b));
    EXPECT_FLOAT_EQ(player.loopStart(), a);
    player.locate(a);
    EXPECT_FLOAT_EQ(player.loopEnd(), b) << "a locate keeps the loop";
    int largestStep = 0;
    for (std::size_t i = 2; i < samples.size(); i += 2)
        largestStep = std::max(largestStep, std::abs(samples[i] - samples[i - 2]));

    // A hundred passes and more, past the file's own end.
    const std::size_t passes = 110, frames = passes * 2218;
    const auto left = hear(frames);
    std::vector<float> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back(player.time());
    player.stop();
    const std::size_t first = firstSound(left);
    std::size_t silent = 0;
    int step = 0;
    for (std::size_t i = first + 1; i < first + frames; ++i) {
        step = std::max(step, std::abs(left[i] - left[i - 1]));
        silent += left[i] == 0 && left[i - 1] == 0;
    }
    EXPECT_EQ(silent, 0u) << "a gap in the loop";
    EXPECT_LE(step, largestStep * 3 / 2)
        << "a click at the seam; the tone's own steps reach " << largestStep;
    EXPECT_EQ(unit.underflows(), 0u);
    for (float t : seen) {
        EXPECT_GE(t, a - 1e-3f);
        EXPECT_LE(t, b + 1e-3f);
    }
    EXPECT_FLOAT_EQ(player.loopStart(), a) << "a stop keeps the loop";

    EXPECT_TRUE(player.nudgeLoop(1, 0.01f));
    EXPECT_NEAR(player.loopEnd(), b + 0.01f, 1.0f / kRate);
    EXPECT_FALSE(player.nudgeLoop(0, 1.0f)) << "a start past the end";
    EXPECT_FALSE(player.setLoop(1.0f, 0.5f));
    EXPECT_FALSE(player.setLoop(2.0f, 3.5f)) << "past the data's end";
    player.clearLoop();
    EXPECT_EQ(player.loopEnd(), 0.0f);
}

TEST_F(PracticeFixture, TheCountInClicksOnTheBeatThenTheTrackStarts) {
    // A track of a quiet tone, which no click threshold mistakes for a click.
    writeWav(file("quiet.wav"), tone(200, 1, 0.05));
    ASSERT_TRUE(player.open(file("quiet.wav")));
    ASSERT_TRUE(player.setCountIn(120, 1, 4, false));
    EXPECT_FALSE(player.setCountIn(10, 1, 4, false));
    const std::size_t beat = kRate / 2;
    const auto left = hear(5 * beat, 3000);
    player.stop();
    // Clicks and the track each begin after silence (a click's tail dies out in 30 ms); the
    // first click may be cut by the peer connecting after the start.
    std::vector<std::size_t> onsets;
    std::vector<int> loudest;
    std::size_t lastSound = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] == 0)
            continue;
        if (onsets.empty() || i - lastSound > beat / 2) {
            onsets.push_back(i);
            loudest.push_back(0);
        }
        loudest.back() = std::max(loudest.back(), std::abs(static_cast<int>(left[i])));
        lastSound = i;
    }
    ASSERT_GE(onsets.size(), 4u) << "three clicks and the track at least";
    ASSERT_LE(onsets.size(), 5u) << "more clicks than one bar";
    const std::size_t track = onsets.back();
    EXPECT_LT(loudest.back(), 2000) << "the last onset is the quiet track";
    for (std::size_t j = 1; j < onsets.size(); ++j) {
        EXPECT_GT(loudest[onsets.size() - 1 - j], 3000) << "click " << j << " before the track";
        EXPECT_NEAR(static_cast<double>(track - onsets[onsets.size() - 1 - j]),
                    static_cast<double>(j * beat), 1.0)
            << "click " << j << " beats before the track";
    }
}

TEST(WavePeaks, OfAKnownFileAndFromTheCacheAgain) {
    TempHome home;
    // Four columns of 100 frames: a rise on the left, the right channel's dip, silence, a step.
    std::vector<std::int16_t> s(400 * 2, 0);
    for (int i = 0; i < 100; ++i)
        s[2 * i] = static_cast<std::int16_t>(i * 160); // up to 15840: 0.483
    s[2 * 150 + 1] = -16384;                           // -0.5 on the right
    for (int i = 300; i < 400; ++i)
        s[2 * i] = s[2 * i + 1] = 32767;
    const std::string path = home.path() + "/known.wav";
    writeWav(path, s);
    std::string text;
    ASSERT_TRUE(WavePeaks::compute(path, 4, text));
    EXPECT_EQ(text, "4 0.009\n0 483\n-500 0\n0 0\n0 1000\n");
    ASSERT_TRUE(WavePeaks::compute(path, 1000, text));
    EXPECT_EQ(text.substr(0, text.find('\n')), "400 0.009") << "no more columns than frames";

    const std::string folder = home.path() + "/peaks/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    PeakCache cache(folder);
    bool hit = true;
    std::string first, again;
    ASSERT_TRUE(cache.peaks(path, 4, first, &hit));
    EXPECT_FALSE(hit);
    EXPECT_EQ(first, "4 0.009\n0 483\n-500 0\n0 0\n0 1000\n");
    ASSERT_TRUE(cache.peaks(path, 4, again, &hit));
    EXPECT_TRUE(hit);
    EXPECT_EQ(again, first);
    // A changed file is read again, not answered from the old entry.
    s[2 * 200] = -32768;
    std::this_thread::sleep_for(10ms);
    writeWav(path, s);
    ASSERT_TRUE(cache.peaks(path, 4, again, &hit));
    EXPECT_FALSE(hit);
    EXPECT_EQ(again, "4 0.009\n0 483\n-500 0\n-1000 0\n0 1000\n");

    struct Bad {
        const char* name;
        std::string bytes;
    };
    for (const Bad& b : {Bad{"text.wav", "not a wave"}, Bad{"empty.wav", ""}}) {
        put(home.path() + "/" + b.name, b.bytes);
        EXPECT_FALSE(cache.peaks(home.path() + "/" + b.name, 4, text, &hit)) << b.name;
    }
    EXPECT_FALSE(cache.peaks(home.path() + "/gone.wav", 4, text, &hit));
    EXPECT_FALSE(WavePeaks::compute(path, 0, text));
}

} // namespace
