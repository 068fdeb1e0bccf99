#pragma once

#include "core/NativeCall.h"

namespace orvant {

class AudioStream;

// The getters $$player and $$recorder share, read from the stream the one plays into and the
// other records from: "volume" (given a gain from 0 to 1, sets it first), "status",
// "channels" and "peakpower". Each reads 0 (peakpower the floor) while there is no stream.
class AudioStreamCall : public NativeCall {
protected:
    explicit AudioStreamCall(NativeObjects& registry);

    // Answers one of the shared methods and returns true; false for any other index, which is
    // the module's own.
    static bool invokeStreamGetter(int index, AudioStream* stream, const NativeArguments& args,
                                   NativeResult& result);

    // The shared methods' indices, above any index of a module's own.
    enum StreamMethod { Volume = 1000, Status, Channels, PeakPower };
};

} // namespace orvant
