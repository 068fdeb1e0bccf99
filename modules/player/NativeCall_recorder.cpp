/*
 * Maps the page's "recorder" calls to the AudioRecorder held by PlayerServices. As in the player
 * module, the shared stream getters see an index first and the switch here takes the rest. The
 * recorder keeps the state between calls.
 */
#include "modules/player/NativeCall_recorder.h"

#include "audio/AudioInputStream.h"
#include "audio/AudioInputUnit.h"
#include "audio/AudioRecorder.h"
#include "core/NativeObjects.h"
#include "modules/player/PlayerServices.h"
#include "modules/vorlo/VorloServices.h"
#include "net/VorloAudioInputStream.h"

namespace orvant {

namespace {

// These must stay below 1000 as well, or the shared getters would take them.
enum Method {
    Create,
    Record,
    Pause,
    Stop,
    File,
    Time,
    Input,
};

} // namespace

NativeCall_recorder::NativeCall_recorder(NativeObjects& registry) : AudioStreamCall(registry) {
    registerMethod("create", Create);
    registerMethod("record", Record);
    registerMethod("pause", Pause);
    registerMethod("stop", Stop);
    registerMethod("file", File, Returns::Text);
    registerMethod("time", Time);
    registerMethod("input", Input);
}

void NativeCall_recorder::invoke(int index, const NativeArguments& args, NativeResult& result) {
    AudioRecorder& recorder = registry().group<PlayerServices>().recorder();
    // Taken before the switch, so once Input has run this pointer is out of date; the next call
    // fetches the new stream.
    AudioInputStream* stream = recorder.stream();
    if (invokeStreamGetter(index, stream, args, result))
        return;
    switch (index) {
    case Create:
        // The path is passed on as given, without the file URL conversion that the player's "open"
        // applies.
        result.setBool(recorder.create(args.text(0), args.integer(1)));
        break;
    case Record:
        recorder.record();
        break;
    case Pause:
        recorder.pause();
        break;
    case Stop:
        recorder.stop(false);
        break;
    case File:
        result.setString(recorder.path());
        break;
    case Time:
        // The time comes from the stream, not the recorder, and reads 0 unless there is a stream
        // and the recorder is writing.
        result.setDouble(stream && recorder.writing() ? stream->time() : 0.0);
        break;
    case Input:
        // As the player's "output": no flag reads as false.
        if (args.size() > 0 && args.boolean(0))
            recorder.setStream(&registry().group<VorloServices>().audioInput());
        else
            recorder.setStream(&registry().group<PlayerServices>().inputUnit());
        break;
    }
}

} // namespace orvant
