#pragma once

#include "audio/AudioInputStream.h"
#include "net/VorloNetServer.h"

#include <array>
#include <atomic>

namespace orvant {

// Records from the connected amplifier: commands go over the link, samples (16-bit stereo,
// 44,100 Hz, raw) come on the data connection the amplifier opens to this stream's port and
// reach the delegate in whole frames. Volume, levels, time and status come from the
// amplifier's status block.
class VorloAudioInputStream : public AudioInputStream, public VorloNetServer {
public:
    static constexpr std::size_t kBlock = 8192;

    explicit VorloAudioInputStream(VorloConnection& connection);
    ~VorloAudioInputStream() override;

    AudioInputStreamDelegate* delegate() const override { return delegate_.load(); }
    void setDelegate(AudioInputStreamDelegate* delegate) override { delegate_ = delegate; }
    AudioFormat format() const override { return AudioFormat::cdStereo(); }
    void start() override;
    void pause() override;
    void close(bool quiet) override;
    float volume() const override;
    void setVolume(float gain) override;
    int channels() const override { return 2; }
    float peakPower(int channel) override;
    float time() const override;
    int status() const override;

    // The amplifier's input mode, kept for the "inputmode" command.
    int inputMode() const { return inputMode_.load(); }
    void setInputMode(int mode) { inputMode_ = mode; }

protected:
    void reset() override { leftover_ = 0; }
    void ended() override;
    bool pump(Socket& socket) override;

private:
    std::atomic<AudioInputStreamDelegate*> delegate_{nullptr};
    std::atomic<int> inputMode_{0};
    // Accept thread only.
    std::size_t leftover_ = 0;
    std::array<std::uint8_t, kBlock> buffer_{};
};

} // namespace orvant
