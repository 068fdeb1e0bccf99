/*
 * Lets a getter ask for a channel's level without checking for a stream first.
 */
#include "audio/AudioStream.h"

#include "audio/SampleGain.h"

namespace orvant {

float peakPowerOf(AudioStream* stream, int channel) {
    if (stream && channel < stream->channels())
        return stream->peakPower(channel);
    return SampleGain::kFloor;
}

} // namespace orvant
