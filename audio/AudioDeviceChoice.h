#pragma once

#include "audio/AudioDevice.h"

#include <memory>

namespace orvant {

// The device this process uses for the format: a running JACK server (or PipeWire's JACK side)
// first, else the system's default device through PortAudio (ALSA, which PulseAudio and
// PipeWire serve); ORVANT_AUDIO_API=alsa|jack forces one. Null when none takes it.
std::unique_ptr<AudioDevice> openAudioDevice(bool input, const AudioFormat& format,
                                             AudioDevice::Callback callback, void* data);

} // namespace orvant
