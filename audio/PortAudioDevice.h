/*
 * Puts a PortAudio stream behind the device interface: opening ties the stream to a new object,
 * relay hands each stream callback on to the owner's, and the controls go straight to the library.
 */
#pragma once

#include "audio/AudioDevice.h"

#include <portaudio.h>

namespace orvant {

class PortAudioSession;

// A callback stream on the system's default device through PortAudio, holding the session
// while it is open.
class PortAudioDevice final : public AudioDevice {
public:
    static std::unique_ptr<AudioDevice> open(bool input, const AudioFormat& format,
                                             Callback callback, void* data);
    ~PortAudioDevice() override;

    bool start() override { return Pa_StartStream(stream_) == paNoError; }
    // Error codes are negative, so a failed query also counts as not active.
    bool active() override { return Pa_IsStreamActive(stream_) == 1; }
    void stop() override { Pa_StopStream(stream_); }
    void abort() override { Pa_AbortStream(stream_); }
    void abandon() override;

private:
    PortAudioDevice(std::shared_ptr<PortAudioSession> session, Callback callback, void* data)
        : session_(std::move(session)), callback_(callback), data_(data) {}
    static int relay(const void* in, void* out, unsigned long frames,
                     const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self);

    std::shared_ptr<PortAudioSession> session_;
    // Null until opening succeeds and again after abandon, which keeps the destructor from closing
    // it.
    PaStream* stream_ = nullptr;
    const Callback callback_;
    void* const data_;
};

} // namespace orvant
