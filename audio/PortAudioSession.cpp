#include "audio/PortAudioSession.h"

#include "audio/SoundClientName.h"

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

// JACK is served by the process's own JACK device: PortAudio's JACK side cannot be ended
// once its server went (its terminate asserts), so its devices are never used.
bool usable(PaDeviceIndex device) {
    if (device == paNoDevice)
        return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    return api && api->type != paJACK;
}

// Whether a JACK server answers now.
bool jackServerAnswers() {
    jack_status_t status;
    jack_client_t* probe = jack_client_open("orvant-probe", JackNoStartServer, &status);
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

} // namespace

std::shared_ptr<PortAudioSession> PortAudioSession::acquire() {
    std::lock_guard<std::mutex> hold(sessionLock);
    if (auto live = current.lock())
        return live;
    snd_lib_error_set_handler(&silentAlsa);
    jack_set_error_function(&silentJack);
    jack_set_info_function(&silentJack);
    PaJack_SetClientName(soundClientName().c_str());
    if (Pa_Initialize() != paNoError)
        return nullptr;
    std::shared_ptr<PortAudioSession> made(new PortAudioSession);
    current = made;
    return made;
}

PortAudioSession::~PortAudioSession() {
    std::lock_guard<std::mutex> hold(sessionLock);
    // PortAudio lists JACK too when a server ran at its start; after that server went its
    // terminate asserts, so such a session is left as it is.
    if (!abandoned && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0 && !jackServerAnswers())
        abandoned = true;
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
    const PaDeviceIndex device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (!usable(device))
        return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = format.channels;
    p.sampleFormat = sample;
    // Sound servers behind ALSA want room against scheduling gaps.
    p.suggestedLatency = input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    // No dither: a recording holds the samples the sound server delivered.
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, input ? &p : nullptr, input ? nullptr : &p, format.samplesPerSec,
                      paFramesPerBufferUnspecified, paDitherOff, callback, data) == paNoError)
        return stream;
    return nullptr;
}

} // namespace orvant
