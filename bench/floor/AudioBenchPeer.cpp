// The JACK side of bench/audio-playback.bench.js, and its floor.
//
//   audio-bench-peer capture <client prefix> <wav> <seconds>
//     connects to the audio outputs of the first client whose name has that prefix as soon as
//     they appear, captures until the sound has ended (or the seconds pass), and prints
//       start <ns>   when the file's first frame was heard (CLOCK_REALTIME; a late connect is
//                    corrected by where in the file the capture began)
//       gaps <n>     silent frames inside the sound: output the device had no samples for
//       xruns <n>    late cycles the server reported meanwhile
//   audio-bench-peer floor <wav>
//     the least PortAudio program that opens the file and plays it on JACK; prints
//       t0 <ns>      just before it opened the file
//     and then what capture prints, for its own client.
#include "AudioPeer.h"

#include <jack/jack.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using orvant::test::AudioPeer;

namespace {

std::int64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// 16-bit stereo samples of a WAV file (the "data" chunk's contents).
std::vector<std::int16_t> samplesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = bytes.find("data");
    std::vector<std::int16_t> out;
    if (at == std::string::npos)
        return out;
    out.resize((bytes.size() - at - 8) / 2);
    std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 2);
    return out;
}

int capture(AudioPeer& peer, const std::string& prefix, const std::vector<std::int16_t>& file,
            double seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (peer.captureFrom(prefix) < 2) {
        if (std::chrono::steady_clock::now() > limit) {
            std::cerr << "no ports of " << prefix << "\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const unsigned xrunsBefore = peer.xruns();
    // The sound has ended when nothing was heard for 300 ms after it began.
    std::size_t lastCount = 0;
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (peer.firstHeardNs() == 0)
            continue;
        const auto left = peer.captured(0);
        std::size_t last = left.size();
        while (last > 0 && left[last - 1] == 0)
            --last;
        if (last != lastCount) {
            lastCount = last;
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(300)) {
            break;
        }
    }
    const auto left = peer.captured(0), right = peer.captured(1);
    const std::size_t first = peer.firstHeardFrame();
    if (peer.firstHeardNs() == 0 || first >= left.size()) {
        std::cerr << "nothing was heard\n";
        return 1;
    }
    long position = -1;
    for (std::size_t f = 0; f + 1 < file.size(); f += 2)
        if (file[f] == left[first] && file[f + 1] == right[first]) {
            position = static_cast<long>(f / 2);
            break;
        }
    if (position < 0) {
        std::cerr << "the first frame heard is not the file's\n";
        return 1;
    }
    std::size_t end = left.size();
    while (end > first && left[end - 1] == 0 && right[end - 1] == 0)
        --end;
    std::size_t gaps = 0;
    for (std::size_t f = first; f < end; ++f)
        if (left[f] == 0 && right[f] == 0)
            ++gaps;
    std::cout << "start "
              << peer.firstHeardNs() - static_cast<std::int64_t>(position * 1e9 / peer.rate())
              << "\nposition " << position << "\ngaps " << gaps << "\nxruns "
              << peer.xruns() - xrunsBefore << "\nframes " << end - first << std::endl;
    return 0;
}

struct Player {
    std::vector<std::int16_t> samples;
    std::size_t at = 0;
};

int play(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
         PaStreamCallbackFlags, void* data) {
    auto* p = static_cast<Player*>(data);
    auto* o = static_cast<std::int16_t*>(out);
    const std::size_t want = frames * 2;
    const std::size_t n = std::min(want, p->samples.size() - p->at);
    std::memcpy(o, p->samples.data() + p->at, n * 2);
    std::memset(o + n, 0, (want - n) * 2);
    p->at += n;
    return paContinue;
}

void quiet(const char*) {}

} // namespace

int main(int argc, char** argv) {
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "capture" && argc == 5) {
        AudioPeer peer(std::stod(argv[4]) + 5);
        if (!peer.ok())
            return 1;
        std::cout << "ready" << std::endl;
        return capture(peer, argv[2], samplesOf(argv[3]), std::stod(argv[4]));
    }
    if (mode == "floor" && argc == 3) {
        Player player;
        player.samples = samplesOf(argv[2]);
        const double seconds = static_cast<double>(player.samples.size()) / 2 / 44100;
        AudioPeer peer(seconds + 5);
        if (!peer.ok())
            return 1;
        const std::string name = "floor-" + std::to_string(::getpid());
        PaJack_SetClientName(name.c_str());
        if (Pa_Initialize() != paNoError)
            return 1;
        const std::int64_t t0 = nowNs();
        PaStreamParameters out{};
        out.device = Pa_GetHostApiInfo(Pa_HostApiTypeIdToHostApiIndex(paJACK))->defaultOutputDevice;
        out.channelCount = 2;
        out.sampleFormat = paInt16;
        out.suggestedLatency = Pa_GetDeviceInfo(out.device)->defaultLowOutputLatency;
        PaStream* stream = nullptr;
        if (Pa_OpenStream(&stream, nullptr, &out, 44100, paFramesPerBufferUnspecified, paDitherOff,
                          &play, &player) != paNoError ||
            Pa_StartStream(stream) != paNoError)
            return 1;
        std::cout << "t0 " << t0 << std::endl;
        const int rc = capture(peer, name, player.samples, seconds + 3);
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
        Pa_Terminate();
        return rc;
    }
    std::cerr << "usage: audio-bench-peer capture <prefix> <wav> <seconds> | floor <wav>\n";
    return 2;
}
