/*
 * Joins the capture interface to the shared device unit: the public calls forward to the unit's
 * open, pause and close, and the unit hands sound back through the private overrides. The format
 * is fixed, so channel count and time need no stored format.
 */
#pragma once

#include "audio/AudioInputStream.h"
#include "audio/AudioUnit.h"

namespace orvant {

// The local sound input: PCM stereo 16-bit at 44,100 Hz, in four buffers of 4,096 bytes
// (1,024 frames, about 23 ms each).
class AudioInputUnit : public AudioInputStream, public AudioUnit {
public:
    static constexpr std::size_t kBufferSize = 4096;

    AudioInputUnit();
    ~AudioInputUnit() override;

    AudioInputStreamDelegate* delegate() const override { return delegate_.load(); }
    void setDelegate(AudioInputStreamDelegate* delegate) override { delegate_ = delegate; }
    AudioFormat format() const override { return AudioFormat::cdStereo(); }
    void start() override;
    void pause() override { pauseUnit(); }
    void close(bool quiet) override;
    float volume() const override { return volume_.load(); }
    void setVolume(float gain) override { volume_ = gain; }
    int channels() const override { return 2; }
    float peakPower(int channel) override { return readPeak(channel, false); }
    // Divided as a double to keep the fraction: 22,050 frames give 0.5 seconds.
    float time() const override { return static_cast<float>(frames() / 44100.0); }
    int status() const override { return unitStatus(); }

private:
    std::size_t produce(std::uint8_t*, std::size_t) override { return 0; }
    void consume(std::uint8_t* buffer, std::size_t size) override;
    void deviceLost() override;

    // Atomic because it can be set on one thread while the audio thread loads it to deliver a
    // buffer.
    std::atomic<AudioInputStreamDelegate*> delegate_{nullptr};
};

} // namespace orvant
