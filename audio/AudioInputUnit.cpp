/*
 * Passes captured buffers to the delegate after account() has seen them, and turns closing or
 * losing the device into the matching delegate call.
 */
#include "audio/AudioInputUnit.h"

namespace orvant {

AudioInputUnit::AudioInputUnit() : AudioUnit(true, kBufferSize) {}

AudioInputUnit::~AudioInputUnit() {
    // Closed here, while consume() and delegate_ still exist; a base destructor would be too late.
    closeUnit();
}

void AudioInputUnit::start() {
    if (isOpen())
        resumeUnit();
    else
        openUnit(AudioFormat::cdStereo());
}

void AudioInputUnit::close(bool quiet) {
    closeUnit();
    if (!quiet)
        if (AudioInputStreamDelegate* d = delegate_.load())
            d->stopped();
}

void AudioInputUnit::consume(std::uint8_t* buffer, std::size_t size) {
    account(buffer, size, AudioFormat::cdStereo());
    if (AudioInputStreamDelegate* d = delegate_.load())
        d->received(buffer, size);
}

void AudioInputUnit::deviceLost() {
    if (AudioInputStreamDelegate* d = delegate_.load())
        d->lost();
}

} // namespace orvant
