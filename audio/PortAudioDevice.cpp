#include "audio/PortAudioDevice.h"

#include "audio/PortAudioSession.h"

namespace orvant {

std::unique_ptr<AudioDevice> PortAudioDevice::open(bool input, const AudioFormat& format,
                                                   Callback callback, void* data) {
    // A session is kept only while a device is open, and one that could not open is dropped:
    // a sound server may have come or gone since it listed the devices.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto session = PortAudioSession::acquire();
        if (!session)
            return nullptr;
        std::unique_ptr<PortAudioDevice> device(new PortAudioDevice(session, callback, data));
        device->stream_ = input
                              ? session->openInput(format, &PortAudioDevice::relay, device.get())
                              : session->openOutput(format, &PortAudioDevice::relay, device.get());
        if (device->stream_)
            return device;
    }
    return nullptr;
}

PortAudioDevice::~PortAudioDevice() {
    if (stream_)
        Pa_CloseStream(stream_);
    // Before the session goes, so its end may terminate PortAudio.
    stream_ = nullptr;
}

void PortAudioDevice::abandon() {
    PortAudioSession::abandonCurrent();
    stream_ = nullptr;
}

int PortAudioDevice::relay(const void* in, void* out, unsigned long frames,
                           const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
    auto* device = static_cast<PortAudioDevice*>(self);
    device->callback_(in, out, frames, device->data_);
    return paContinue;
}

} // namespace orvant
