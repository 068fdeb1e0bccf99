/*
 * Settles the sound backend anew on each open: the environment is read on every call, and the
 * first backend that yields a device wins.
 */
#include "audio/AudioDeviceChoice.h"

#include "audio/JackAudioDevice.h"
#include "audio/PortAudioDevice.h"

#include <cstdlib>
#include <cstring>

namespace orvant {

std::unique_ptr<AudioDevice> openAudioDevice(bool input, const AudioFormat& format,
                                             AudioDevice::Callback callback, void* data) {
    const char* forced = std::getenv("ORVANT_AUDIO_API");
    // An unset variable or any other value leaves both flags false, so both backends are tried.
    const bool alsaOnly = forced && std::strcmp(forced, "alsa") == 0;
    const bool jackOnly = forced && std::strcmp(forced, "jack") == 0;
    if (!alsaOnly)
        if (auto device = JackAudioDevice::open(input, format, callback, data))
            return device;
    if (jackOnly)
        return nullptr;
    return PortAudioDevice::open(input, format, callback, data);
}

} // namespace orvant
