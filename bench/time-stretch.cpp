// The practice player's time-stretch: a minute of 16-bit stereo 44,100 Hz sound (a chord of
// tones with noise, so SoundTouch has real work) read through the player at 50 % and at 125 %
// three semitones up, as fast as it goes. Goal: each takes under 10 % of one core for the time
// it plays, i.e. its CPU seconds under a tenth of the output's seconds.
//
//   build/bench/bench_time-stretch      (ORVANT_BENCH_STRETCH_SECONDS=n, default 60)

#include "TempHome.h"
#include "WavBuilder.h"

#include "audio/AudioOutputStream.h"
#include "audio/AudioPlayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

using namespace orvant;
using namespace orvant::test;

namespace {

// Takes every format and plays nothing: only the player's own work is measured.
class NullStream : public AudioOutputStream {
public:
    AudioOutputStreamDelegate* delegate() const override { return delegate_; }
    void setDelegate(AudioOutputStreamDelegate* d) override { delegate_ = d; }
    bool setFormat(const AudioFormat&) override { return true; }
    void start() override { status_ = 1; }
    void pause() override { status_ = 2; }
    void close() override { status_ = 0; }
    float volume() const override { return 1; }
    void setVolume(float) override {}
    int channels() const override { return 2; }
    float peakPower(int) override { return -120; }
    float time() const override { return 0; }
    int status() const override { return status_; }

private:
    AudioOutputStreamDelegate* delegate_ = nullptr;
    int status_ = 0;
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

} // namespace

int main() {
    const char* asked = std::getenv("ORVANT_BENCH_STRETCH_SECONDS");
    const int seconds = asked ? std::max(1, std::atoi(asked)) : 60;
    TempHome home;
    const std::size_t frames = static_cast<std::size_t>(seconds) * 44100;
    std::vector<std::int16_t> s(frames * 2);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-800, 800);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100;
        const double v = 6000 * (std::sin(2 * M_PI * 110 * t) + std::sin(2 * M_PI * 165 * t) +
                                 std::sin(2 * M_PI * 220 * t));
        s[2 * i] = static_cast<std::int16_t>(v + noise(random));
        s[2 * i + 1] = static_cast<std::int16_t>(v * 0.8 + noise(random));
    }
    WavBuilder w;
    w.samples = pcm16(s);
    const std::string path = home.path() + "/track.wav";
    w.write(path);

    struct Case {
        const char* name;
        double speed, semitones;
    };
    bool met = true;
    std::vector<std::uint8_t> buffer(6144);
    for (const Case c : {Case{"50 %", 50, 0}, Case{"125 % +3 semitones", 125, 3},
                         Case{"100 % (the file's bytes, the floor)", 100, 0}}) {
        NullStream stream;
        AudioPlayer player;
        player.setStream(&stream);
        if (!player.open(path) || !player.setSpeed(c.speed) || !player.setPitch(c.semitones)) {
            std::printf("time-stretch: the track did not open\n");
            return 1;
        }
        player.play();
        std::size_t bytes = 0;
        const double start = threadSeconds();
        for (std::size_t n; (n = player.fill(buffer.data(), buffer.size())) > 0;)
            bytes += n;
        const double cpu = threadSeconds() - start;
        const double played = static_cast<double>(bytes) / (44100.0 * 4);
        const double share = played > 0 ? cpu / played * 100 : 100;
        const bool floor = c.speed == 100 && c.semitones == 0;
        std::printf("time-stretch %-36s %6.1f s of sound in %6.3f s CPU: %5.2f %% of one core "
                    "(goal under 10 %%)%s\n",
                    c.name, played, cpu, share, floor ? " [floor]" : "");
        if (!floor && !(share < 10))
            met = false;
    }
    return met ? 0 : 1;
}
