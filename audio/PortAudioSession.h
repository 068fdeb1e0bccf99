#pragma once

#include "audio/AudioFormat.h"

#include <memory>
#include <portaudio.h>

namespace orvant {

// PortAudio for this process, initialised while some device holds it. Threads: acquire() and
// the open calls from the render thread.
class PortAudioSession {
public:
    // The live session, or a new one; null when PortAudio cannot start. A session that could
    // not open a device is dropped by its holders, so the next one scans the devices anew.
    static std::shared_ptr<PortAudioSession> acquire();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;

    // Opens a callback stream on the default device of the default host API (ALSA, which
    // PulseAudio and PipeWire serve); never one of PortAudio's JACK devices. Null when no
    // device takes the format.
    PaStream* openOutput(const AudioFormat& format, PaStreamCallback* callback, void* data);
    PaStream* openInput(const AudioFormat& format, PaStreamCallback* callback, void* data);

    // A stream of the live session lost its device: it is left open and PortAudio is never
    // terminated in this process, as a stop, close or terminate may wait on the gone server.
    static void abandonCurrent();

private:
    PortAudioSession() = default;
    PaStream* open(bool input, const AudioFormat& format, PaStreamCallback* callback, void* data);
};

} // namespace orvant
