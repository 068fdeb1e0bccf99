// The units on a real JACK server (dummy driver at 44,100 Hz): what plays is what the file
// holds, and what is recorded is what a peer played into the program.
#include "audio/AudioInputUnit.h"
#include "audio/AudioOutputUnit.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioRecorder.h"

#include "AudioPeer.h"
#include "AudioReports.h"
#include "JackServer.h"
#include "TempHome.h"
#include "WavBuilder.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = "Orvant-" + std::to_string(::getpid());

// Index of the first captured frame with sound on both channels (before both were connected
// one may be silent), or the size when there is none.
std::size_t firstSound(const std::vector<std::int16_t>& left,
                       const std::vector<std::int16_t>& right) {
    std::size_t first = 0;
    while (first < left.size() && (left[first] == 0 || right[first] == 0))
        ++first;
    return first;
}

// A stereo file of distinct random frames, so any captured run finds its place in it.
std::vector<std::int16_t> noise(std::size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(1000, 20000);
    std::vector<std::int16_t> s(frames * 2);
    for (auto& v : s) // never near 0: silence is not the file, even at half volume
        v = static_cast<std::int16_t>(random() % 2 ? value(random) : -value(random));
    return s;
}

// Where the captured frames begin in the file: the first non-silent frame's position.
// Returns -1 when it is nowhere.
long placeOf(const std::vector<std::int16_t>& file, std::int16_t left, std::int16_t right,
             float volume) {
    for (std::size_t i = 0; i + 1 < file.size(); i += 2) {
        const int l = static_cast<int>(file[i] * static_cast<double>(volume));
        const int r = static_cast<int>(file[i + 1] * static_cast<double>(volume));
        if (l == left && r == right)
            return static_cast<long>(i / 2);
    }
    return -1;
}

struct JackFixture : ::testing::Test {
    JackServer server{44100};
    TempHome home;
    AudioReports reports;
    std::string file(const std::string& name) const { return home.path() + "/" + name; }
};

} // namespace

TEST_F(JackFixture, WhatPlaysIsTheFileAtFullAndHalfVolume) {
    ASSERT_TRUE(server.running());
    AudioPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(peer.rate(), 44100u);
    const std::size_t frames = 44100 / 2;
    for (float volume : {1.0f, 0.5f}) {
        const auto samples = noise(frames, volume == 1.0f ? 1 : 2);
        WavBuilder w;
        w.samples = pcm16(samples);
        w.write(file("noise.wav"));
        AudioOutputUnit unit;
        AudioPlayer player;
        player.setStream(&unit);
        player.setDelegate(&reports);
        ASSERT_TRUE(player.open(file("noise.wav")));
        unit.setVolume(volume);
        peer.clear();
        player.play();
        ASSERT_EQ(unit.status(), 1);
        EXPECT_EQ(peer.captureFrom(kProgram), 2);
        ASSERT_TRUE(waitFor([&] { return unit.status() == 0; })) << "no end of file";
        // The queued buffers play out: the capture reaches the file's end and a tenth of a
        // second of the server's frames beyond it, where nothing may sound any more.
        const auto heardPastTheEnd = [&] {
            const auto l = peer.captured(0), r = peer.captured(1);
            const std::size_t start = firstSound(l, r);
            if (start == l.size())
                return false;
            const long place = placeOf(samples, l[start], r[start], volume);
            return place >= 0 &&
                   l.size() >= start + (frames - static_cast<std::size_t>(place)) + 44100 / 10;
        };
        ASSERT_TRUE(waitFor(heardPastTheEnd)) << peer.capturedFrames() << " frames captured";
        const auto left = peer.captured(0), right = peer.captured(1);
        const std::size_t first = firstSound(left, right);
        ASSERT_LT(first, left.size()) << "nothing was heard";
        const long at = placeOf(samples, left[first], right[first], volume);
        ASSERT_GE(at, 0) << "the first frame heard is not the file's";
        EXPECT_LT(at, 44100 / 10) << "the start was missed by more than the connect takes";
        std::size_t compared = 0, wrong = 0;
        for (std::size_t f = static_cast<std::size_t>(at); f < frames; ++f, ++compared) {
            const std::size_t c = first + (f - static_cast<std::size_t>(at));
            ASSERT_LT(c, left.size()) << "the end of the file was not heard";
            const int l = static_cast<int>(samples[2 * f] * static_cast<double>(volume));
            const int r = static_cast<int>(samples[2 * f + 1] * static_cast<double>(volume));
            if (std::abs(left[c] - l) > 1 || std::abs(right[c] - r) > 1)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "of " << compared << " frames at volume " << volume;
        // After the file, silence: nothing repeated, nothing left over.
        for (std::size_t c = first + compared; c < left.size(); ++c)
            ASSERT_TRUE(left[c] == 0 && right[c] == 0) << "sound after the end at " << c;
        EXPECT_EQ(unit.underflows(), 0u);
    }
}

TEST_F(JackFixture, TheEndOfAFileStopsRewindsAndPlaysAgain) {
    ASSERT_TRUE(server.running());
    AudioPeer peer;
    WavBuilder w;
    const auto samples = noise(44100 / 5, 3);
    w.samples = pcm16(samples);
    w.write(file("short.wav"));
    AudioOutputUnit unit;
    AudioPlayer player;
    player.setStream(&unit);
    player.setDelegate(&reports);
    ASSERT_TRUE(player.open(file("short.wav")));
    player.play();
    ASSERT_TRUE(waitFor([&] { return reports.all().size() >= 2; }));
    EXPECT_EQ(reports.all(), (std::vector<std::string>{"stop", "eof"}));
    EXPECT_NE(reports.threads[0], std::this_thread::get_id()) << "not from the audio thread";
    EXPECT_EQ(unit.status(), 0);
    EXPECT_EQ(player.time(), 0.0f);

    // Again from the beginning: the first frames heard are the file's first.
    peer.clear();
    player.play();
    EXPECT_EQ(peer.captureFrom(kProgram), 2);
    ASSERT_TRUE(waitFor([&] { return reports.all().size() >= 4; }));
    ASSERT_TRUE(waitFor([&] {
        const auto l = peer.captured(0);
        return firstSound(l, peer.captured(1)) < l.size();
    })) << "nothing was heard";
    const auto left = peer.captured(0), right = peer.captured(1);
    const std::size_t first = firstSound(left, right);
    ASSERT_LT(first, left.size());
    const long at = placeOf(samples, left[first], right[first], 1.0f);
    EXPECT_GE(at, 0);
    EXPECT_LT(at, 44100 / 10);
}

TEST_F(JackFixture, TheEndIsToldAfterTheLastFramesWereHeard) {
    ASSERT_TRUE(server.running());
    AudioPeer peer;
    ASSERT_TRUE(peer.ok());
    // Longer than the unit's four buffers, and not a whole number of them: the last is short.
    const std::size_t frames = 44100 / 5 + 77;
    const auto samples = noise(frames, 5);
    WavBuilder w;
    w.samples = pcm16(samples);
    w.write(file("tail.wav"));
    AudioOutputUnit unit;
    AudioPlayer player;
    player.setStream(&unit);
    player.setDelegate(&reports);
    ASSERT_TRUE(player.open(file("tail.wav")));
    player.play();
    EXPECT_EQ(peer.captureFrom(kProgram), 2);
    ASSERT_TRUE(waitFor([&] { return reports.all().size() >= 2; })) << "no end of file";
    const std::size_t heardAtTheEnd = peer.capturedFrames();
    // What the page may do on the end (stop, open the next file) must not cut the sound short.
    player.stop();
    EXPECT_EQ(reports.all(), (std::vector<std::string>{"stop", "eof", "stop"}));
    // A tenth of a second of the server's frames more: the marker that anything left would
    // have sounded by now.
    ASSERT_TRUE(waitFor([&] { return peer.capturedFrames() >= heardAtTheEnd + 44100 / 10; }));
    const auto left = peer.captured(0), right = peer.captured(1);
    const std::size_t first = firstSound(left, right);
    ASSERT_LT(first, left.size()) << "nothing was heard";
    const long at = placeOf(samples, left[first], right[first], 1.0f);
    ASSERT_GE(at, 0) << "the first frame heard is not the file's";
    const std::size_t last = first + (frames - 1 - static_cast<std::size_t>(at));
    ASSERT_LT(last, left.size());
    std::size_t missing = 0;
    for (std::size_t f = static_cast<std::size_t>(at); f < frames; ++f) {
        const std::size_t c = first + (f - static_cast<std::size_t>(at));
        if (left[c] != samples[2 * f] || right[c] != samples[2 * f + 1])
            ++missing;
    }
    EXPECT_EQ(missing, 0u) << "of the file's last " << frames - static_cast<std::size_t>(at)
                           << " frames";
    EXPECT_GT(heardAtTheEnd, last) << "the end was told before its last frame was heard";
}

TEST_F(JackFixture, LocateThenTimeAndPauseHoldsTheSound) {
    ASSERT_TRUE(server.running());
    AudioPeer clock; // its capture counts the server's frames: the time a running unit would count
    ASSERT_TRUE(clock.ok());
    WavBuilder w;
    w.samples = pcm16(noise(44100 * 4, 4));
    w.write(file("long.wav"));
    AudioOutputUnit unit;
    AudioPlayer player;
    player.setStream(&unit);
    player.setDelegate(&reports);
    ASSERT_TRUE(player.open(file("long.wav")));
    player.locate(1.5f);
    EXPECT_FLOAT_EQ(player.time(), 1.5f);
    player.play();
    // Whole seconds only: the unit's count, plus the located offset.
    ASSERT_TRUE(waitFor([&] { return player.time() >= 2.5f; }, 5s));
    EXPECT_FLOAT_EQ(player.time() - 1.5f, std::floor(player.time() - 1.5f));
    EXPECT_GT(player.peakPower(0), -20.0f);
    player.pause();
    EXPECT_EQ(unit.status(), 2);
    EXPECT_EQ(player.peakPower(0), -120.0f); // paused: no level
    const float held = player.time();
    // Long enough in the server's frames for a running unit to count a whole second more.
    const std::size_t from = clock.capturedFrames();
    ASSERT_TRUE(waitFor([&] { return clock.capturedFrames() >= from + 44100 * 12 / 10; }))
        << clock.capturedFrames() - from << " frames";
    EXPECT_EQ(player.time(), held) << "time ran on while paused";
    player.play();
    EXPECT_EQ(unit.status(), 1);
    player.stop();
    EXPECT_EQ(unit.status(), 0);
    EXPECT_EQ(player.time(), 0.0f);
    EXPECT_EQ(unit.underflows(), 0u);
}

TEST_F(JackFixture, TheRecordingHoldsExactlyWhatWasPlayedInAcrossAPause) {
    ASSERT_TRUE(server.running());
    AudioPeer peer;
    ASSERT_TRUE(peer.ok());
    AudioInputUnit unit;
    AudioRecorder recorder;
    recorder.setStream(&unit);
    recorder.setDelegate(&reports);
    const std::string path = file("take.wav");
    ASSERT_TRUE(recorder.create(path, AudioRecorder::kWaveFormat));
    recorder.record();
    ASSERT_EQ(unit.status(), 1);
    EXPECT_EQ(peer.feed(kProgram), 2);
    // Timed by the server's frames (the peer runs every cycle), not by the clock: a busy
    // machine runs fewer cycles a second.
    const auto framesPass = [&](double seconds) {
        const std::size_t from = peer.capturedFrames();
        const auto count = static_cast<std::size_t>(seconds * 44100);
        return waitFor([&] { return peer.capturedFrames() >= from + count; });
    };
    ASSERT_TRUE(framesPass(0.5)) << peer.capturedFrames() << " frames";
    const float partway = unit.time();
    EXPECT_GT(partway, 0.3f);
    EXPECT_NE(partway, std::floor(partway)) << "input time has fractions";
    recorder.pause();
    EXPECT_EQ(unit.status(), 2);
    ASSERT_TRUE(framesPass(0.3)) << peer.capturedFrames() << " frames";
    recorder.record();
    ASSERT_TRUE(framesPass(0.5)) << peer.capturedFrames() << " frames";
    recorder.stop(false);
    EXPECT_EQ(unit.status(), 0);
    EXPECT_EQ(reports.all(), (std::vector<std::string>{"stop"}));

    const std::string bytes = slurp(path);
    ASSERT_GT(bytes.size(), 46u);
    const std::uint32_t dataSize = static_cast<std::uint32_t>(bytes.size() - 46);
    EXPECT_EQ(bytes.substr(42, 4), le32(dataSize)) << "data size field";
    EXPECT_EQ(bytes.substr(4, 4), le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    EXPECT_EQ(dataSize % AudioInputUnit::kBufferSize, 0u) << "whole buffers";
    EXPECT_NEAR(dataSize / 176400.0, 1.0, 0.5);

    // Frame by frame: silence before the peer was connected, then the counter, one jump
    // forward at the pause and nothing repeated or older.
    std::size_t f = 0;
    const std::size_t total = dataSize / 4;
    auto frameAt = [&](std::size_t i, std::int16_t& l, std::int16_t& r) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + 46 + i * 4);
        l = static_cast<std::int16_t>(p[0] | p[1] << 8);
        r = static_cast<std::int16_t>(p[2] | p[3] << 8);
    };
    std::int16_t l = 0, r = 0;
    for (; f < total; ++f) {
        frameAt(f, l, r);
        if (l != 0 && r != 0) // both channels connected
            break;
    }
    ASSERT_LT(f, total) << "nothing was recorded";
    EXPECT_LT(f, 44100u / 5) << "the peer's sound came late";
    std::int64_t previous = AudioPeer::frameOf(l, r);
    ASSERT_GE(previous, 0) << "the first sound is not the peer's";
    int jumps = 0;
    std::int64_t gap = 0;
    for (++f; f < total; ++f) {
        frameAt(f, l, r);
        const std::int64_t n = AudioPeer::frameOf(l, r);
        ASSERT_GT(n, previous) << "repeated or stale frame at " << f;
        if (n != previous + 1) {
            ++jumps;
            gap = n - previous;
        }
        previous = n;
    }
    EXPECT_EQ(jumps, 1) << "one jump, at the pause";
    EXPECT_GT(gap, 44100 / 10) << "the pause left out what it should";
    EXPECT_EQ(unit.underflows(), 0u);
}

TEST_F(JackFixture, ADeviceThatIsGoneLeavesTheUnitClosed) {
    ASSERT_TRUE(server.running());
    server.stop();
    AudioOutputUnit out;
    ASSERT_TRUE(out.setFormat(AudioFormat::cdStereo()));
    out.start();
    EXPECT_EQ(out.status(), 0);
    AudioInputUnit in;
    in.start();
    EXPECT_EQ(in.status(), 0);
    // And once the server is back, the next start finds it.
    ASSERT_TRUE(server.start());
    in.start();
    EXPECT_EQ(in.status(), 1);
    in.close(true);
}
