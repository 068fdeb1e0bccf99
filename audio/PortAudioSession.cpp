#include "audio/PortAudioSession.h"

#include <alsa/asoundlib.h>
#include <cstdlib>
#include <cstring>
#include <jack/jack.h>
#include <mutex>
#include <pa_jack.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvant {

namespace {

std::mutex sessionLock;
std::weak_ptr<PortAudioSession> current;
bool abandoned = false; // under sessionLock

// The MIDI layer's name rule: one name for all the program's clients.
const std::string& clientName() {
    static const std::string name = [] {
        const char* given = std::getenv("ORVANT_MIDI_CLIENT_NAME");
        return given && *given ? std::string(given) : "Orvant-" + std::to_string(::getpid());
    }();
    return name;
}

// ALSA and libjack print every failed probe on stderr; failures reach callers instead.
void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
void silentJack(const char*) {}

PaSampleFormat sampleFormat(unsigned bits) {
    switch (bits) {
    case 8:
        return paUInt8;
    case 16:
        return paInt16;
    case 24:
        return paInt24;
    default:
        return 0;
    }
}

PaDeviceIndex defaultDevice(PaHostApiTypeId type, bool input) {
    PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(type);
    if (api < 0)
        return paNoDevice;
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
    if (!info)
        return paNoDevice;
    return input ? info->defaultInputDevice : info->defaultOutputDevice;
}

std::vector<PaDeviceIndex> candidates(bool input) {
    const char* forced = std::getenv("ORVANT_AUDIO_API");
    std::vector<PaDeviceIndex> list;
    if (forced && std::strcmp(forced, "alsa") == 0) {
        list.push_back(defaultDevice(paALSA, input));
    } else if (forced && std::strcmp(forced, "jack") == 0) {
        list.push_back(defaultDevice(paJACK, input));
    } else {
        list.push_back(input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice());
        list.push_back(defaultDevice(paJACK, input));
    }
    return list;
}

} // namespace

std::shared_ptr<PortAudioSession> PortAudioSession::acquire() {
    std::lock_guard<std::mutex> hold(sessionLock);
    if (auto live = current.lock())
        return live;
    snd_lib_error_set_handler(&silentAlsa);
    jack_set_error_function(&silentJack);
    jack_set_info_function(&silentJack);
    PaJack_SetClientName(clientName().c_str());
    if (Pa_Initialize() != paNoError)
        return nullptr;
    std::shared_ptr<PortAudioSession> made(new PortAudioSession);
    current = made;
    return made;
}

PortAudioSession::~PortAudioSession() {
    std::lock_guard<std::mutex> hold(sessionLock);
    if (!abandoned)
        Pa_Terminate();
}

void PortAudioSession::abandonCurrent() {
    std::lock_guard<std::mutex> hold(sessionLock);
    abandoned = true;
}

PaStream* PortAudioSession::openOutput(const AudioFormat& format, PaStreamCallback* callback,
                                       void* data) {
    return open(false, format, callback, data);
}

PaStream* PortAudioSession::openInput(const AudioFormat& format, PaStreamCallback* callback,
                                      void* data) {
    return open(true, format, callback, data);
}

PaStream* PortAudioSession::open(bool input, const AudioFormat& format, PaStreamCallback* callback,
                                 void* data) {
    const PaSampleFormat sample = sampleFormat(format.bitsPerSample);
    if (!sample || format.channels == 0)
        return nullptr;
    PaDeviceIndex tried = paNoDevice;
    for (PaDeviceIndex device : candidates(input)) {
        if (device == paNoDevice || device == tried)
            continue;
        tried = device;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        if (!info)
            continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        // JACK keeps its own period; ALSA's sound servers want room against scheduling gaps.
        const bool jack = api && api->type == paJACK;
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = format.channels;
        p.sampleFormat = sample;
        p.suggestedLatency =
            input ? (jack ? info->defaultLowInputLatency : info->defaultHighInputLatency)
                  : (jack ? info->defaultLowOutputLatency : info->defaultHighOutputLatency);
        // No dither: a recording holds the samples the sound server delivered.
        PaStream* stream = nullptr;
        PaError rc =
            Pa_OpenStream(&stream, input ? &p : nullptr, input ? nullptr : &p, format.samplesPerSec,
                          paFramesPerBufferUnspecified, paDitherOff, callback, data);
        if (rc == paNoError)
            return stream;
    }
    return nullptr;
}

} // namespace orvant
