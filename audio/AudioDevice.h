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

protected:
    AudioDevice() = default;
};

} // namespace orvant
