#pragma once

#include "audio/AudioOutputStream.h"
#include "audio/AudioUnit.h"

namespace orvant {

// The local sound output: PCM at 44,100 Hz, 1 or 2 channels of 8, 16 or 24 bits, in four
// buffers of 6,144 bytes (a whole number of frames in every accepted format).
class AudioOutputUnit : public AudioOutputStream, public AudioUnit {
public:
    static constexpr std::size_t kBufferSize = 6144;

    AudioOutputUnit();
    ~AudioOutputUnit() override;

    AudioOutputStreamDelegate* delegate() const override { return delegate_.load(); }
    void setDelegate(AudioOutputStreamDelegate* delegate) override { delegate_ = delegate; }
    bool setFormat(const AudioFormat& format) override;
    void start() override;
    void pause() override { pauseUnit(); }
    void close() override { closeUnit(); }
    float volume() const override { return volume_.load(); }
    void setVolume(float gain) override { volume_ = gain; }
    int channels() const override { return format_.channels; }
    float peakPower(int channel) override { return readPeak(channel, true); }
    float time() const override;
    int status() const override { return unitStatus(); }
    // The end of a file is told when the buffers queued before it have played.
    bool tellsPlayed() const override { return true; }

    const AudioFormat& format() const { return format_; }

private:
    std::size_t produce(std::uint8_t* buffer, std::size_t size) override;
    void consume(std::uint8_t*, std::size_t) override {}
    void deviceLost() override;
    void drained() override;

    std::atomic<AudioOutputStreamDelegate*> delegate_{nullptr};
    AudioFormat format_;
};

} // namespace orvant
