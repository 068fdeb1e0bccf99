#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioStream.h"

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
    // The device went away while open (its sound server stopped); the stream is closed by then.
    virtual void lost() {}
};

// Something that plays sound: the local output unit, or a network stream. Its time() is the
// whole seconds handed to the device since it was opened.
class AudioOutputStream : public AudioStream {
public:
    virtual AudioOutputStreamDelegate* delegate() const = 0;
    virtual void setDelegate(AudioOutputStreamDelegate* delegate) = 0;
    // True when the format is accepted; a refusal leaves the format as it was.
    virtual bool setFormat(const AudioFormat& format) = 0;
    // Opens and starts, or resumes after pause().
    virtual void start() = 0;
    virtual void pause() = 0;
    // Stops and closes; no delegate call.
    virtual void close() = 0;
    // True for a stream that plays from buffers ahead of fill (the local unit's four, the
    // network amplifier's many seconds) and calls its delegate's played() when the end has
    // been heard.
    virtual bool tellsPlayed() const { return false; }
};

} // namespace orvant
