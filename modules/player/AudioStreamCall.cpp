/*
 * Registers the stream methods by name and answers them from the stream the caller passes in. A
 * subclass's invoke calls invokeStreamGetter first and goes on to its own methods only when that
 * returns false.
 */
#include "modules/player/AudioStreamCall.h"

#include "audio/AudioStream.h"

namespace orvant {

AudioStreamCall::AudioStreamCall(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("volume", Volume);
    registerMethod("status", Status);
    registerMethod("channels", Channels);
    registerMethod("peakpower", PeakPower);
}

bool AudioStreamCall::invokeStreamGetter(int index, AudioStream* stream,
                                         const NativeArguments& args, NativeResult& result) {
    switch (index) {
    case Volume:
        if (stream && args.size() > 0) {
            const double gain = args.number(0);
            // A gain out of range is ignored, not clamped: 1.5 leaves the volume alone and the old
            // value is returned. NaN fails both comparisons too.
            if (gain >= 0.0 && gain <= 1.0)
                stream->setVolume(static_cast<float>(gain));
        }
        result.setDouble(stream ? stream->volume() : 0.0);
        return true;
    case Status:
        result.setInt(stream ? stream->status() : 0);
        return true;
    case Channels:
        result.setInt(stream ? stream->channels() : 0);
        return true;
    case PeakPower:
        result.setDouble(peakPowerOf(stream, args.integer(0)));
        return true;
    default:
        return false;
    }
}

} // namespace orvant
