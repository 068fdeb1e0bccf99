#pragma once

#include "audio/AudioFormat.h"

#include <cstddef>

namespace orvant {

// Receives what an input stream captures. Called on the stream's audio thread, except
// stopped() after a close from another thread, which comes on that thread.
class AudioInputStreamDelegate {
public:
    virtual ~AudioInputStreamDelegate() = default;
    virtual void received(const std::uint8_t* buffer, std::size_t size) = 0;
    virtual void stopped() = 0;
};

// Something that captures sound: the local input unit, or a network stream.
// Status: 0 closed, 1 running, 2 open and paused.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    virtual AudioInputStreamDelegate* delegate() const = 0;
    virtual void setDelegate(AudioInputStreamDelegate* delegate) = 0;
    virtual AudioFormat format() const = 0;
    // Opens and starts capturing, or resumes after pause().
    virtual void start() = 0;
    virtual void pause() = 0;
    // Stops and closes; unless quiet, then tells the delegate stopped().
    virtual void close(bool quiet) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float gain) = 0;
    virtual int channels() const = 0;
    // Level in dB since the last reading of that channel; the reading resets it.
    virtual float peakPower(int channel) = 0;
    // Seconds captured since the device was opened, with fractions.
    virtual float time() const = 0;
    virtual int status() const = 0;
};

} // namespace orvant
