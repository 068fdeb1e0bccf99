// The units on JACK servers that are not at the file's rate, and on a server that goes while
// they run and comes back.
#include "audio/AudioInputUnit.h"
#include "audio/AudioOutputUnit.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioRecorder.h"
#include "audio/SampleConvert.h"

#include "AudioPeer.h"
#include "AudioReports.h"
#include "JackServer.h"
#include "TempHome.h"
#include "TimeScale.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = "Orvant-" + std::to_string(::getpid());

// A stereo sine of `hz`, 44.1 kHz, at half scale.
std::vector<std::int16_t> sine(double hz, std::size_t frames) {
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * hz * f / 44100.0));
        s[2 * f] = v;
        s[2 * f + 1] = v;
    }
    return s;
}

// Rising zero crossings per second of the sounding part of a capture at `rate`.
double pitchOf(const std::vector<std::int16_t>& samples, unsigned rate) {
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    return crossings < 2 ? 0 : (crossings - 1) * static_cast<double>(rate) / (last - first);
}

std::size_t sounding(const std::vector<std::int16_t>& samples) {
    std::size_t n = 0;
    for (auto v : samples)
        n += std::abs(v) > 1000;
    return n;
}

struct Fixture {
    TempHome home;
    AudioReports reports;
    std::string file(const std::string& name) const { return home.path() + "/" + name; }
};

} // namespace

TEST(SampleConvert, FloatsAsTheOtherDevicesMakeThem) {
    struct Case {
        unsigned bits;
        std::vector<std::uint8_t> pcm;
        float value;
    };
    const std::vector<Case> cases = {
        {8, {0}, -1.0f},           {8, {128}, 0.0f},         {8, {192}, 0.5f},
        {16, {0x00, 0x80}, -1.0f}, {16, {0x00, 0x40}, 0.5f}, {16, {0xff, 0xff}, -1 / 32768.0f},
        {24, {0, 0, 0x80}, -1.0f}, {24, {0, 0, 0x40}, 0.5f},
    };
    for (const auto& c : cases) {
        float f = 2;
        SampleConvert::toFloat(c.pcm.data(), &f, 1, c.bits);
        EXPECT_FLOAT_EQ(f, c.value) << c.bits << " bits";
    }
    // Back, clipped at both ends rather than wrapped.
    const float loud[2] = {1.5f, -1.5f};
    std::uint8_t out[6];
    SampleConvert::fromFloat(loud, out, 2, 16);
    EXPECT_EQ(out[0] | out[1] << 8, 0x7fff);
    EXPECT_EQ(out[2] | out[3] << 8, 0x8000);
    SampleConvert::fromFloat(loud, out, 2, 24);
    EXPECT_EQ(out[2], 0x7f);
    EXPECT_EQ(out[5], 0x80);
    SampleConvert::fromFloat(loud, out, 2, 8);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
}

// The desktop's server runs at 48 kHz; a 44.1 kHz track plays at its pitch and length and a
// take made there is a 44.1 kHz file of the seconds recorded.
TEST(AudioJackServer, AFileAtAnotherRateThanTheServerPlaysAndRecordsInTune) {
    JackServer server{48000};
    ASSERT_TRUE(server.running());
    Fixture fx;
    AudioPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(peer.rate(), 48000u);
    const std::size_t frames = 44100; // one second
    WavBuilder w;
    w.samples = pcm16(sine(441, frames));
    w.write(fx.file("a.wav"));
    AudioOutputUnit unit;
    AudioPlayer player;
    player.setStream(&unit);
    player.setDelegate(&fx.reports);
    ASSERT_TRUE(player.open(fx.file("a.wav")));
    player.play();
    ASSERT_EQ(unit.status(), 1) << "the server's rate refused the file";
    EXPECT_EQ(peer.captureFrom(kProgram), 2);
    ASSERT_TRUE(waitFor([&] { return fx.reports.saw("eof"); }, 15s)) << "no end of file";
    const std::size_t atTheEnd = peer.capturedFrames();
    ASSERT_TRUE(waitFor([&] { return peer.capturedFrames() >= atTheEnd + 4800; }));
    const auto left = peer.captured(0);
    EXPECT_NEAR(pitchOf(left, 48000), 441, 2) << "played at the wrong speed";
    // The second heard at the server's rate: a sine is above the threshold 96 % of the time,
    // less what the connect missed.
    EXPECT_NEAR(static_cast<double>(sounding(left)), 48000 * 0.96, 48000 * 0.05);
    EXPECT_EQ(unit.underflows(), 0u);

    AudioInputUnit input;
    AudioRecorder recorder;
    recorder.setStream(&input);
    recorder.setDelegate(&fx.reports);
    ASSERT_TRUE(recorder.create(fx.file("take.wav"), AudioRecorder::kWaveFormat));
    recorder.record();
    ASSERT_EQ(input.status(), 1);
    EXPECT_EQ(peer.feed(kProgram), 2);
    const std::size_t from = peer.capturedFrames();
    ASSERT_TRUE(waitFor([&] { return peer.capturedFrames() >= from + 48000; }));
    recorder.stop(false);
    std::ifstream take(fx.file("take.wav"), std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<double>(take.tellg()) - 44;
    EXPECT_GE(bytes / 4, 44100 * 0.9) << "the take holds a second at 44.1 kHz";
    EXPECT_LE(bytes / 4, 44100 * 1.6);
}

// The server goes while the track plays and a take records: both end with an error, and once
// it is back both run again in the same process.
TEST(AudioJackServer, SoundComesBackOnceTheServerIsBackAfterGoingMidTrack) {
    JackServer server{44100};
    ASSERT_TRUE(server.running());
    Fixture fx;
    WavBuilder w;
    w.samples = pcm16(sine(441, 44100 * 20));
    w.write(fx.file("long.wav"));
    AudioOutputUnit unit;
    AudioPlayer player;
    player.setStream(&unit);
    player.setDelegate(&fx.reports);
    AudioInputUnit input;
    AudioRecorder recorder;
    recorder.setStream(&input);
    recorder.setDelegate(&fx.reports);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(player.open(fx.file("long.wav")));
        player.play();
        ASSERT_EQ(unit.status(), 1);
        ASSERT_TRUE(recorder.create(fx.file("take" + std::to_string(round) + ".wav"),
                                    AudioRecorder::kWaveFormat));
        recorder.record();
        ASSERT_EQ(input.status(), 1);
        {
            AudioPeer peer;
            EXPECT_EQ(peer.captureFrom(kProgram), 2);
            ASSERT_TRUE(waitFor([&] { return sounding(peer.captured(0)) > 4410; }))
                << "nothing was heard";
        }
        server.stop();
        ASSERT_TRUE(waitFor([&] { return unit.status() == 0 && input.status() == 0; }))
            << "the units ran on with no server";
        EXPECT_TRUE(fx.reports.saw("error")) << "the loss was not told";
        ASSERT_TRUE(server.start());
    }
}
