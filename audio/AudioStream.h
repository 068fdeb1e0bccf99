#pragma once

namespace orvant {

// What output and input streams have in common: the level, the meters and the state the
// player's and the recorder's getters read. Status: 0 closed, 1 running, 2 open and paused.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual float volume() const = 0;
    virtual void setVolume(float gain) = 0;
    virtual int channels() const = 0;
    // Level in dB since the last reading of that channel; the reading resets it.
    virtual float peakPower(int channel) = 0;
    virtual float time() const = 0;
    virtual int status() const = 0;
};

// The stream's level of one channel, or the floor when there is no stream or no such channel.
float peakPowerOf(AudioStream* stream, int channel);

} // namespace orvant
