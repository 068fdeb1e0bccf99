#pragma once

#include "audio/AudioOutputStream.h"
#include "net/VorloNetServer.h"

#include <array>
#include <atomic>

namespace orvant {

// Plays into the connected amplifier: commands go over the link, samples (16-bit stereo,
// 44,100 Hz, raw) over the data connection the amplifier opens to this stream's port. What it
// answers for volume, levels, time and status comes from the amplifier's status block.
class VorloAudioOutputStream : public AudioOutputStream, public VorloNetServer {
public:
    static constexpr std::size_t kBlock = 8192;

    explicit VorloAudioOutputStream(VorloConnection& connection);
    ~VorloAudioOutputStream() override;

    AudioOutputStreamDelegate* delegate() const override { return delegate_.load(); }
    void setDelegate(AudioOutputStreamDelegate* delegate) override { delegate_ = delegate; }
    // Only 16-bit stereo PCM at 44,100 Hz; nothing is stored.
    bool setFormat(const AudioFormat& format) override;
    void start() override;
    void pause() override;
    void close() override;
    float volume() const override;
    void setVolume(float gain) override;
    int channels() const override { return 2; }
    float peakPower(int channel) override;
    float time() const override;
    int status() const override;
    bool tellsPlayed() const override { return true; }

protected:
    void reset() override;
    void ended() override {}
    bool pump(Socket& socket) override;
    // The amplifier closes its end of a finished connection once it has played the last of it.
    void peerDone() override;

private:
    std::atomic<AudioOutputStreamDelegate*> delegate_{nullptr};
    // Accept thread only.
    std::size_t remaining_ = 0;
    std::size_t position_ = 0;
    std::array<std::uint8_t, kBlock> buffer_{};
};

} // namespace orvant
