#pragma once

#include "audio/AudioFormat.h"

#include <memory>

namespace orvant {

// One open sound device in a unit's format. The callback runs on the sound server's thread and
// moves `frames` frames of interleaved samples in the unit's format (input: from `in`; output:
// into `out`); it must not block.
//
// Threads: made, started, stopped and dropped by the unit's audio thread.
class AudioDevice {
public:
    using Callback = void (*)(const void* in, void* out, unsigned long frames, void* data);

    virtual ~AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    virtual bool start() = 0;
    // False once the device stopped by itself (its sound server went).
    virtual bool active() = 0;
    // Plays out what the device holds, then stops.
    virtual void stop() = 0;
    // Stops at once, dropping what the device holds.
    virtual void abort() = 0;
    // The device's server is gone: nothing may call into it any more, also not to close it.
    virtual void abandon() = 0;

    // The device this process uses for the format: a running JACK server (or PipeWire's JACK
    // side) first, else the system's default device through PortAudio (ALSA, which PulseAudio
    // and PipeWire serve); ORVANT_AUDIO_API=alsa|jack forces one. Null when none takes it.
    static std::unique_ptr<AudioDevice> open(bool input, const AudioFormat& format,
                                             Callback callback, void* data);

protected:
    AudioDevice() = default;
};

} // namespace orvant
