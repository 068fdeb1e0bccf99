/*
 * Pulls samples from the delegate and hands the unit whole frames, padding a short last buffer. A
 * format must be accepted by setFormat() before start() can open the device; the delegate also
 * hears when playback has drained or the device is lost.
 */
#include "audio/AudioOutputUnit.h"

#include <cstring>

namespace orvant {

AudioOutputUnit::AudioOutputUnit() : AudioUnit(false, kBufferSize) {}

AudioOutputUnit::~AudioOutputUnit() {
    closeUnit();
}

bool AudioOutputUnit::setFormat(const AudioFormat& f) {
    if (f.formatTag != AudioFormat::kPCM || f.samplesPerSec != 44100 ||
        (f.channels != 1 && f.channels != 2) ||
        (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24))
        return false;
    format_ = f;
    // Cleared so that files of one PCM layout compare equal whatever extra size their chunks give.
    format_.extraSize = 0;
    return true;
}

void AudioOutputUnit::start() {
    if (isOpen()) {
        resumeUnit();
        return;
    }
    // Zero channels means no format was accepted yet, so there is nothing to open.
    if (format_.channels == 0)
        return;
    openUnit(format_);
}

float AudioOutputUnit::time() const {
    const std::uint32_t rate = format_.samplesPerSec;
    // Whole seconds only: 88,199 frames at 44,100 Hz give 1.
    return rate == 0 ? 0.0f : static_cast<float>(frames() / rate);
}

void AudioOutputUnit::drained() {
    if (AudioOutputStreamDelegate* d = delegate_.load())
        d->played();
}

std::size_t AudioOutputUnit::produce(std::uint8_t* buffer, std::size_t size) {
    AudioOutputStreamDelegate* d = delegate_.load();
    if (!d)
        return 0;
    std::size_t valid = d->fill(buffer, size);
    // A sound device plays whole buffers: the last, short one is made up with silence.
    if (valid > 0 && valid < size) {
        std::memset(buffer + valid, streamFormat().bitsPerSample == 8 ? 128 : 0, size - valid);
        valid = size;
    }
    const std::size_t frame = streamFormat().frameBytes();
    // Rounds down to whole frames: with 6-byte frames, 6,144 bytes stay 6,144. A zero frame size
    // gives 0 instead of a division by zero.
    const std::size_t whole = frame ? valid / frame * frame : 0;
    account(buffer, whole, streamFormat());
    return whole;
}

void AudioOutputUnit::deviceLost() {
    if (AudioOutputStreamDelegate* d = delegate_.load())
        d->lost();
}

} // namespace orvant
