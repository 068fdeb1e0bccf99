/*
 * Maps the page's "player" calls to the AudioPlayer held by PlayerServices. The constructor ties
 * method names to indices; invoke offers an index to the shared stream getters first and then
 * switches on its own. The state that lasts between calls, such as the path, loop and speed, is in
 * the player and not here. Paths from the page go through playerPath before a file is opened or
 * its peaks are read.
 */
#include "modules/player/NativeCall_player.h"

#include "audio/AudioOutputStream.h"
#include "audio/AudioOutputUnit.h"
#include "audio/AudioPlayer.h"
#include "core/NativeObjects.h"
#include "modules/player/PeakCache.h"
#include "modules/player/PlayerServices.h"
#include "modules/vorlo/VorloServices.h"
#include "net/VorloAudioOutputStream.h"
#include "platform/UserFolders.h"

namespace orvant {

namespace {

// Numbered from 0 and must stay below 1000, where StreamMethod begins: invokeStreamGetter is asked
// first and would answer a clashing index itself.
enum Method {
    Open,
    Play,
    Pause,
    Stop,
    Locate,
    File,
    Time,
    TotalTime,
    Output,
    Speed,
    Pitch,
    SetLoop,
    ClearLoop,
    NudgeLoop,
    LoopStart,
    LoopEnd,
    CountIn,
    Peaks,
};

// Enough columns for a wide window's waveform.
constexpr int kDefaultColumns = 2000;

// Gives 0 to 15, or -1 for a character that is no hex digit, so callers must test the sign before
// using the value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string playerPath(const std::string& given) {
    static const std::string prefix = "file:///";
    const bool url = given.rfind(prefix, 0) == 0;
    std::string path;
    for (std::size_t i = 0; i < given.size();) {
        if (given.compare(i, prefix.size(), prefix) == 0) {
            path += '/';
            i += prefix.size();
        } else if (url && given[i] == '%' && i + 2 < given.size() && hexDigit(given[i + 1]) >= 0 &&
                   hexDigit(given[i + 2]) >= 0) {
            // Both digits are known to be there and valid: "%41" gives 4 * 16 + 1 = 65, the letter
            // A. Decoding byte by byte also restores UTF-8, as "%C3%A9" gives the two bytes of one
            // character. A percent sign without two hex digits after it is copied as it stands.
            path += static_cast<char>(hexDigit(given[i + 1]) * 16 + hexDigit(given[i + 2]));
            i += 3;
        } else {
            path += given[i++];
        }
    }
    return path;
}

NativeCall_player::NativeCall_player(NativeObjects& registry) : AudioStreamCall(registry) {
    registerMethod("open", Open);
    registerMethod("play", Play);
    registerMethod("pause", Pause);
    registerMethod("stop", Stop);
    registerMethod("locate", Locate);
    // The methods that answer through setString are registered with Returns::Text; the others
    // leave it out.
    registerMethod("file", File, Returns::Text);
    registerMethod("time", Time);
    registerMethod("totaltime", TotalTime);
    registerMethod("output", Output);
    registerMethod("speed", Speed);
    registerMethod("pitch", Pitch);
    registerMethod("setloop", SetLoop);
    registerMethod("clearloop", ClearLoop);
    registerMethod("nudgeloop", NudgeLoop);
    registerMethod("loopstart", LoopStart);
    registerMethod("loopend", LoopEnd);
    registerMethod("countin", CountIn);
    registerMethod("peaks", Peaks, Returns::Text);
}

void NativeCall_player::invoke(int index, const NativeArguments& args, NativeResult& result) {
    AudioPlayer& player = registry().group<PlayerServices>().player();
    // Fetched anew on each call, since an earlier "output" call may have switched the stream.
    AudioOutputStream* stream = player.stream();
    if (invokeStreamGetter(index, stream, args, result))
        return;
    switch (index) {
    case Open:
        result.setBool(player.open(playerPath(args.text(0))));
        break;
    case Play:
        player.play();
        break;
    case Pause:
        player.pause();
        break;
    case Stop:
        player.stop();
        break;
    case Locate:
        player.locate(static_cast<float>(args.number(0)));
        break;
    case File:
        result.setString(player.path());
        break;
    case Time:
        result.setDouble(player.time());
        break;
    case TotalTime:
        result.setDouble(player.totalTime());
        break;
    case Output:
        // No flag reads as false: back to the local unit, never a read of the choice.
        if (args.size() > 0 && args.boolean(0))
            player.setStream(&registry().group<VorloServices>().audioOutput());
        else
            player.setStream(&registry().group<PlayerServices>().outputUnit());
        break;
    case Speed:
        // Given a percentage, sets it first (50 to 125; others leave it as it was).
        if (args.size() > 0)
            player.setSpeed(args.number(0));
        // Read back after the set, so the caller gets the speed now in force, whether or not its
        // value was taken.
        result.setDouble(player.speed());
        break;
    case Pitch:
        if (args.size() > 0)
            player.setPitch(args.number(0));
        result.setDouble(player.pitch());
        break;
    case SetLoop:
        // With fewer than two arguments the && stops before setLoop: the answer is false and the
        // loop stays as it was.
        result.setBool(args.size() > 1 && player.setLoop(static_cast<float>(args.number(0)),
                                                         static_cast<float>(args.number(1))));
        break;
    case ClearLoop:
        player.clearLoop();
        break;
    case NudgeLoop:
        result.setBool(args.size() > 1 && player.nudgeLoop(static_cast<int>(args.integer(0)),
                                                           static_cast<float>(args.number(1))));
        break;
    case LoopStart:
        result.setDouble(player.loopStart());
        break;
    case LoopEnd:
        result.setDouble(player.loopEnd());
        break;
    // Tempo and bars are required. The rest have defaults: (120, 2) reaches the player as 120, 2,
    // 4, false.
    case CountIn:
        // (tempo, bars, beats per bar, before every loop pass too); 0 bars turns it off.
        result.setBool(args.size() > 1 &&
                       player.setCountIn(args.number(0), static_cast<int>(args.integer(1)),
                                         args.size() > 2 ? static_cast<int>(args.integer(2)) : 4,
                                         args.size() > 3 && args.boolean(3)));
        break;
    case Peaks: {
        // (path, columns): the track's outline as text, "" for a file that is not a WAV.
        const int columns = args.size() > 1 ? static_cast<int>(args.integer(1)) : kDefaultColumns;
        // The cache object holds only the folder name and its entries live on disk, so making one
        // per call loses nothing. The column count is part of the key: asking for 1000 and then
        // 2000 columns of one track keeps two entries.
        PeakCache cache(dataSubFolder(registry().eventQueue().appName(), "peaks"));
        std::string text;
        result.setString(cache.peaks(playerPath(args.text(0)), columns, text) ? text : "");
        break;
    }
    }
}

} // namespace orvant
