#include "BridgeHarness.h"
#include "PageEvents.h"
#include "VirtualAmpProcess.h"
#include "WavBuilder.h"

#include "core/Json.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

using Event = std::vector<std::string>;

namespace {

struct Targets {
    explicit Targets(const std::string& targets) {
        ::setenv("ORVANT_VORLO_DISCOVERY_TARGETS", targets.c_str(), 1);
    }
    ~Targets() { ::unsetenv("ORVANT_VORLO_DISCOVERY_TARGETS"); }
};

std::string quoted(const std::string& text) {
    return writeJson(Json(text));
}

std::string home() {
    return std::getenv("HOME");
}

// The page finds the simulator and links to it; answers the device JSON ("" on failure).
std::string link(BridgeHarness& h) {
    h.eval("$$vorlo.discovery()");
    auto found = pageEvents(h, "vorlo", 1);
    if (found.size() != 1 || found[0][1] != "found")
        return "";
    const std::string device = found[0][2];
    h.eval("$$vorlo.connect(" + quoted(device) + ")");
    auto connected = pageEvents(h, "vorlo", 1);
    if (connected.size() != 1 || connected[0] != Event{"vorlo", "connected", device})
        return "";
    return device;
}

// Waits for a "state" counter of the simulator to reach at least `value` (exactly, with
// `exact`).
bool waitState(VirtualAmpProcess& amp, const std::string& name, long long value, bool exact = false,
               std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + scaled(limit);
    while (std::chrono::steady_clock::now() < end) {
        const long long now = amp.state()[name];
        if (exact ? now == value : now >= value)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

std::string counting(std::size_t bytes) {
    std::string s(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        s[i] = static_cast<char>(i * 13 + i / 509);
    return s;
}

} // namespace

TEST(VorloAudio, AFilePlayedThroughTheAmplifierArrivesWholeThenStopAndEof) {
    BridgeHarness h;
    const std::string saved = home() + "/received.wav";
    VirtualAmpProcess amp({"--save-output", saved});
    Targets targets(amp.targets());
    ASSERT_NE(link(h), "");
    EXPECT_EQ(h.eval("$$player.output(true)"), "undefined");
    EXPECT_EQ(h.eval("$$player.peakpower(0)"), "-120");

    // Only 16-bit stereo 44,100 Hz opens on the network stream.
    WavBuilder refused;
    refused.rate = 48000;
    refused.samples = std::string(400, '\0');
    refused.write(home() + "/48k.wav");
    refused.rate = 44100;
    refused.channels = 1;
    refused.write(home() + "/mono.wav");
    EXPECT_EQ(h.eval("$$player.open(" + quoted(home() + "/48k.wav") + ")"), "false");
    EXPECT_EQ(h.eval("$$player.open(" + quoted(home() + "/mono.wav") + ")"), "false");

    WavBuilder w;
    w.samples = counting(4 * 8192 * 2); // whole blocks: nothing is padded (about 0.37 s)
    const std::string path = home() + "/track.wav";
    w.write(path);
    ASSERT_EQ(h.eval("$$player.open(" + quoted(path) + ")"), "true");
    h.eval("$$player.play()");
    auto events = pageEvents(h, "player", 2);
    EXPECT_EQ(events, (std::vector<Event>{{"player", "stop", path}, {"player", "eof", path}}));
    EXPECT_EQ(h.eval("$$player.status()"), "0");

    // All of it, though the player was done as soon as the last block was sent.
    ASSERT_TRUE(waitState(amp, "saved", 1));
    EXPECT_EQ(amp.state()["outbytes"], static_cast<long long>(w.samples.size()));
    const std::string received = slurp(saved);
    ASSERT_EQ(received.size(), 44 + w.samples.size());
    EXPECT_TRUE(received.substr(44) == w.samples);
}

TEST(VorloAudio, PlayedAgainAtItsEndWhileTheAmplifierStillPlaysItStartsOver) {
    BridgeHarness h;
    const std::string saved = home() + "/received.wav";
    // This amplifier reads a start with the port of the connection it still plays as a resume.
    VirtualAmpProcess amp({"--save-output", saved, "--fault", "same-port-resumes"});
    Targets targets(amp.targets());
    ASSERT_NE(link(h), "");
    h.eval("$$player.output(true)");
    WavBuilder w;
    w.samples = counting(4 * 44100 * 2); // 2 s: all of it fits in the socket buffers
    const std::string path = home() + "/track.wav";
    w.write(path);
    ASSERT_EQ(h.eval("$$player.open(" + quoted(path) + ")"), "true");
    h.eval("$$player.play()");
    const std::vector<Event> ended{{"player", "stop", path}, {"player", "eof", path}};
    ASSERT_EQ(pageEvents(h, "player", 2), ended);

    // Played again as the end is told, while the amplifier still plays the first time.
    h.eval("$$player.play()");
    ASSERT_TRUE(waitState(amp, "saved", 2, false, 20s)) << "the replay never reached it";
    EXPECT_EQ(amp.state()["outbytes"], static_cast<long long>(w.samples.size()));
    const std::string received = slurp(saved);
    ASSERT_EQ(received.size(), 44 + w.samples.size());
    EXPECT_TRUE(received.substr(44) == w.samples) << "from the start";
    EXPECT_EQ(pageEvents(h, "player", 2), ended);
}

TEST(VorloAudio, VolumeIsSentAndAnsweredFromTheNextStatusBlock) {
    BridgeHarness h;
    VirtualAmpProcess amp;
    Targets targets(amp.targets());
    ASSERT_NE(link(h), "");
    h.eval("$$player.output(true)");
    h.pumpUntil([&] { return h.eval("$$player.volume()") == "1"; });
    ASSERT_EQ(h.eval("$$player.volume()"), "1");
    // The answer is still the amplifier's last word; its next block brings 63/127.
    EXPECT_EQ(h.eval("$$player.volume(0.5)"), "1");
    EXPECT_TRUE(waitState(amp, "outvolume", 63, true));
    EXPECT_EQ(amp.state()["outvolume"], 63);
    EXPECT_TRUE(h.pumpUntil([&] { return h.eval("$$player.volume()") != "1"; }));
    EXPECT_FLOAT_EQ(std::stof(h.eval("$$player.volume()")), 63 / 127.0f);
    EXPECT_EQ(h.eval("$$player.volume(1.5)"), h.eval("$$player.volume()"));
}

TEST(VorloAudio, TheAmplifiersToneIsRecordedIntoAWav) {
    BridgeHarness h;
    VirtualAmpProcess amp({"--tone", "1000"});
    Targets targets(amp.targets());
    ASSERT_NE(link(h), "");
    EXPECT_EQ(h.eval("$$recorder.input(true)"), "undefined");
    EXPECT_EQ(h.eval("$$recorder.channels()"), "2");
    const std::string path = home() + "/take.wav";
    ASSERT_EQ(h.eval("$$recorder.create(" + quoted(path) + ", 4)"), "true");
    h.eval("$$recorder.record()");
    ASSERT_TRUE(waitState(amp, "inbytes", 44100 * 4 / 2)); // half a second sent
    h.eval("$$recorder.stop()");
    auto events = pageEvents(h, "recorder", 1);
    EXPECT_EQ(events, (std::vector<Event>{{"recorder", "stop", path}}));

    EXPECT_EQ(shellOutput("soxi -r '" + path + "'"), "44100\n");
    EXPECT_EQ(shellOutput("soxi -c '" + path + "'"), "2\n");
    EXPECT_EQ(shellOutput("soxi -b '" + path + "'"), "16\n");
    const long samples = std::stol(shellOutput("soxi -s '" + path + "'"));
    EXPECT_GE(samples, 22050);
    // sox's own reading of the take: a tone near 1 kHz at about -6 dB.
    // (stat's rough frequency is that of the left channel alone only after a remix)
    const std::string stat = shellOutput("sox '" + path + "' -n remix 1 stat 2>&1");
    const auto at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    const int hz = std::stoi(stat.substr(at + 18));
    EXPECT_NEAR(hz, 1000, 50) << stat;
    const auto max = stat.find("Maximum amplitude:");
    ASSERT_NE(max, std::string::npos) << stat;
    EXPECT_NEAR(std::stod(stat.substr(max + 18)), 0.5, 0.05) << stat;
}

TEST(VorloAudio, AnInputThatEndsFinishesTheTakeByItself) {
    BridgeHarness h;
    WavBuilder input;
    input.samples = counting(8192 * 3);
    input.write(home() + "/input.wav");
    VirtualAmpProcess amp({"--input-wav", home() + "/input.wav"});
    Targets targets(amp.targets());
    ASSERT_NE(link(h), "");
    h.eval("$$recorder.input(true)");
    const std::string path = home() + "/take.wav";
    ASSERT_EQ(h.eval("$$recorder.create(" + quoted(path) + ", 4)"), "true");
    h.eval("$$recorder.record()");
    auto events = pageEvents(h, "recorder", 1);
    EXPECT_EQ(events, (std::vector<Event>{{"recorder", "stop", path}}));
    const std::string take = slurp(path);
    ASSERT_EQ(take.size(), 46 + input.samples.size());
    EXPECT_TRUE(take.substr(46) == input.samples);
    EXPECT_EQ(h.eval("$$recorder.file()"), "");
}

TEST(VorloAudio, SwitchingBackAndForthKeepsOnlyAFileTheStreamCanPlay) {
    BridgeHarness h;
    VirtualAmpProcess amp;
    Targets targets(amp.targets());
    ASSERT_NE(link(h), "");
    WavBuilder mono;
    mono.channels = 1;
    mono.samples = std::string(400, '\0');
    mono.write(home() + "/mono.wav");
    WavBuilder stereo;
    stereo.samples = std::string(400, '\0');
    stereo.write(home() + "/stereo.wav");

    // A mono file open on the local unit cannot go to the amplifier.
    ASSERT_EQ(h.eval("$$player.open(" + quoted(home() + "/mono.wav") + ")"), "true");
    h.eval("$$player.output(true)");
    EXPECT_EQ(h.eval("$$player.file()"), "");
    // A stereo file opened on the network goes back with its own format.
    ASSERT_EQ(h.eval("$$player.open(" + quoted(home() + "/stereo.wav") + ")"), "true");
    h.eval("$$player.output(false)");
    EXPECT_EQ(h.eval("$$player.file()"), home() + "/stereo.wav");
    EXPECT_EQ(h.eval("$$player.channels()"), "2");
    EXPECT_EQ(h.eval("$$player.peakpower(2)"), "-120");
    h.eval("$$player.output(true)");
    EXPECT_EQ(h.eval("$$player.channels()"), "2");
}
