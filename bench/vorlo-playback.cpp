// Network playback: a two-minute 16-bit stereo 44,100 Hz file played through the Vorlo link to
// the simulator (tools/virtual-amp --network), which reads it at the real-time rate and saves
// what it received. Goal: no gap: the simulator's byte count equals the file's data, its output
// never ran dry, and what it saved is the file's data byte for byte.
//
//   build/bench/bench_vorlo-playback      (ORVANT_BENCH_VORLO_SECONDS=n, default 120)

#include "TempHome.h"
#include "VirtualAmpProcess.h"
#include "WavBuilder.h"

#include "audio/AudioPlayer.h"
#include "audio/AudioPlayerDelegate.h"
#include "net/VorloAudioInputStream.h"
#include "net/VorloAudioOutputStream.h"
#include "net/VorloConnection.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace orvant;
using namespace orvant::test;
using Clock = std::chrono::steady_clock;

namespace {

// Turns the player's callbacks into one blocking wait for main. The mutex guards both flags, since
// callbacks may come from another thread than the one waiting.
class Ends : public AudioPlayerDelegate {
public:
    void eof(const std::string&) override {
        {
            std::lock_guard guard(lock_);
            eof_ = true;
        }
        changed_.notify_all();
    }
    void stopped(const std::string&) override {}
    void error(const std::string&) override {
        {
            std::lock_guard guard(lock_);
            // An error sets eof_ too, so the waiter wakes at once instead of sitting out the
            // limit; error_ then makes wait() return false.
            error_ = eof_ = true;
        }
        changed_.notify_all();
    }
    // True only for an end without error inside the limit. The predicate also covers an end that
    // came before the call.
    bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, limit, [&] { return eof_; }) && !error_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool eof_ = false;
    bool error_ = false;
};

} // namespace

int main() {
    const char* given = std::getenv("ORVANT_BENCH_VORLO_SECONDS");
    const int seconds = given ? std::atoi(given) : 120;
    TempHome home;
    const std::string track = home.path() + "/track.wav";
    const std::string saved = home.path() + "/received.wav";

    // Whole 8,192-byte blocks, so no padding follows the data.
    const std::size_t blocks = (static_cast<std::size_t>(seconds) * 176400 + 8191) / 8192;
    WavBuilder w;
    // The rounding up adds less than a block: 120 s is 21,168,000 bytes, which becomes 2,584
    // blocks or 21,168,128 bytes.
    w.samples.resize(blocks * 8192);
    // i * 31 alone repeats every 256 bytes and would make all 8,192-byte blocks alike; the second
    // term shifts the pattern by one every 65,521 bytes, so distant stretches differ in the
    // comparison.
    for (std::size_t i = 0; i < w.samples.size(); ++i)
        w.samples[i] = static_cast<char>(i * 31 + i / 65521);
    w.write(track);

    VirtualAmpProcess amp({"--save-output", saved});
    VorloConnection connection;
    auto out = std::make_unique<VorloAudioOutputStream>(connection);
    // Taken before the unique_ptr is moved into the connection below; the player needs the plain
    // pointer later.
    VorloAudioOutputStream* output = out.get();
    connection.setStreams(std::move(out), std::make_unique<VorloAudioInputStream>(connection));
    VorloDevice device;
    device.address = "127.0.0.1";
    device.port = amp.controlPort();
    device.uid = "TK30AMP0-00030001";
    device.caps = 1;
    connection.connect(device);
    // The link is polled for after connect(), for about 5 s at most (500 times 10 ms).
    for (int i = 0; i < 500 && !connection.isConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!connection.isConnected()) {
        std::fprintf(stderr, "no link to the simulator\n");
        return 1;
    }

    Ends ends;
    // Declared after the connection and the delegate, so it is destroyed before both of them.
    AudioPlayer player;
    player.setDelegate(&ends);
    player.setStream(output);
    if (!player.open(track)) {
        std::fprintf(stderr, "cannot open %s\n", track.c_str());
        return 1;
    }
    const auto start = Clock::now();
    player.play();
    // Twice the playing time plus 30 s, 270 s for the default, so a stalled link ends in a missed
    // goal and not a hang.
    const bool ended = ends.wait(std::chrono::seconds(seconds * 2 + 30));
    const double sentAt = std::chrono::duration<double>(Clock::now() - start).count();
    // The simulator saves once it has read the last byte at its real-time rate.
    long long savedCount = 0;
    // At 20 polls a second this allows about seconds + 30 s, 150 s for the default, beyond the
    // player's eof. It leaves early once a save is reported.
    for (int i = 0; i < (seconds + 30) * 20 && savedCount < 1; ++i) {
        savedCount = amp.state()["saved"];
        if (savedCount < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double receivedAt = std::chrono::duration<double>(Clock::now() - start).count();
    auto state = amp.state();
    const std::string received = slurp(saved);
    // 44 is the length of the plain PCM WAV header. The size is tested first, which also keeps
    // compare() from throwing on a file shorter than the header.
    const bool same = received.size() == 44 + w.samples.size() &&
                      received.compare(44, std::string::npos, w.samples) == 0;
    // The count and the content alone would not show a pause in delivery, so the simulator's count
    // of dry spells must be zero as well.
    const bool met = ended && savedCount >= 1 &&
                     state["outbytes"] == static_cast<long long>(w.samples.size()) &&
                     state["outgaps"] == 0 && same;

    std::printf("vorlo playback: %d s of 16-bit stereo 44,100 Hz to the simulator\n", seconds);
    std::printf("  file data       %zu bytes\n", w.samples.size());
    std::printf("  received        %lld bytes (simulator's count), saved file %s\n",
                state["outbytes"], same ? "identical" : "DIFFERENT");
    std::printf("  ran dry         %lld times (200 ms without data)\n", state["outgaps"]);
    std::printf("  player's eof    %.2f s after play; last byte read %.2f s after play\n", sentAt,
                receivedAt);
    std::printf("  goal (no gap, byte count = file's): %s\n", met ? "met" : "NOT met");
    player.close();
    return met ? 0 : 1;
}
