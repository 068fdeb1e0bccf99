#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioStream.h"

#include <cstddef>

namespace orvant {

// Receives what an input stream captures. Called on the stream's audio thread, except
// stopped() after a close from another thread, which comes on that thread.
class AudioInputStreamDelegate {
public:
    virtual ~AudioInputStreamDelegate() = default;
    virtual void received(const std::uint8_t* buffer, std::size_t size) = 0;
    virtual void stopped() = 0;
    // The device went away while open (its sound server stopped); the stream is closed by then.
    virtual void lost() {}
};

// Something that captures sound: the local input unit, or a network stream. Its time() is the
// seconds captured since the device was opened, with fractions.
class AudioInputStream : public AudioStream {
public:
    virtual AudioInputStreamDelegate* delegate() const = 0;
    virtual void setDelegate(AudioInputStreamDelegate* delegate) = 0;
    virtual AudioFormat format() const = 0;
    // Opens and starts capturing, or resumes after pause().
    virtual void start() = 0;
    virtual void pause() = 0;
    // Stops and closes; unless quiet, then tells the delegate stopped().
    virtual void close(bool quiet) = 0;
};

} // namespace orvant
