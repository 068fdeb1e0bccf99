#pragma once

#include "audio/AudioFormat.h"

#include <cstddef>

namespace orvant {

// Supplies the samples an output stream plays. Called on the stream's audio thread.
class AudioOutputStreamDelegate {
public:
    virtual ~AudioOutputStreamDelegate() = default;
    // Writes up to size bytes of samples; returns how many are valid, 0 when nothing follows.
    virtual std::size_t fill(std::uint8_t* buffer, std::size_t size) = 0;
    // The last sound fill gave before it answered 0 has been played. Only a stream whose
    // tellsPlayed() is true calls it; the others play what they are given at once.
    virtual void played() {}
};

// Something that plays sound: the local output unit, or a network stream.
// Status: 0 closed, 1 running, 2 open and paused.
class AudioOutputStream {
public:
    virtual ~AudioOutputStream() = default;
    virtual AudioOutputStreamDelegate* delegate() const = 0;
    virtual void setDelegate(AudioOutputStreamDelegate* delegate) = 0;
    // True when the format is accepted; a refusal leaves the format as it was.
    virtual bool setFormat(const AudioFormat& format) = 0;
    // Opens and starts, or resumes after pause().
    virtual void start() = 0;
    virtual void pause() = 0;
    // Stops and closes; no delegate call.
    virtual void close() = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float gain) = 0;
    virtual int channels() const = 0;
    // Level in dB since the last reading of that channel; the reading resets it.
    virtual float peakPower(int channel) = 0;
    // Whole seconds handed to the device since it was opened.
    virtual float time() const = 0;
    virtual int status() const = 0;
    // True for a stream that plays from buffers far ahead of fill (the network amplifier's)
    // and calls its delegate's played() when the end has been heard.
    virtual bool tellsPlayed() const { return false; }
};

} // namespace orvant
