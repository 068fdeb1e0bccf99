#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioOutputStream.h"
#include "audio/AudioPlayerDelegate.h"
#include "audio/PracticeProcessor.h"
#include "audio/RiffFile.h"
#include "core/ThreadOwner.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace orvant {

// Plays a WAV file into an output stream. Calls come on the render thread; fill() and the
// end-of-file stop run on the stream's audio thread, which the render thread's calls wait
// for (through the stream's close) before they touch the file.
class AudioPlayer : public AudioOutputStreamDelegate {
public:
    AudioPlayer() = default;
    ~AudioPlayer() override;
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    std::size_t fill(std::uint8_t* buffer, std::size_t size) override;
    // The end of the file was heard: "stop" and "eof" now, and the position goes back to 0.
    void played() override;
    // The device went with its sound server: stopped (rewound), then error, as a read error.
    void lost() override;

    // False for a missing or unreadable file, one that is not RIFF "WAVE", a missing or
    // short "fmt " chunk, a format the stream refuses or no "data" chunk; nothing stays open.
    bool open(const std::string& path);
    void close();
    void play();
    void pause();
    // Closes the stream, rewinds to the data's start and reports stopped.
    void stop();
    // Stops, then moves to this many seconds into the data, to the start of a frame; a time
    // before the start is the start.
    void locate(float seconds);
    // The track's time heard: the stream's time mapped through speed and loop onto the track,
    // counted from the located offset (a minute of track at 50 % is one minute of position).
    float time() const;

    // Practice settings; each keeps to the file that is open (a new open clears the loop).
    bool setSpeed(double percent) { return processor_.setSpeed(percent); }
    double speed() const { return processor_.speed(); }
    bool setPitch(double semitones) { return processor_.setPitch(semitones); }
    double pitch() const { return processor_.pitch(); }
    // Seconds of track; false for an empty or reversed loop or one past the data's end. Kept
    // across pause, locate and stop; a position before its end runs into it, one past it plays
    // on to the file's end.
    bool setLoop(float a, float b);
    // Moves one end (0 the start, 1 the end) by seconds; false when the loop would be wrong.
    bool nudgeLoop(int end, float seconds);
    void clearLoop() { processor_.clearLoop(); }
    float loopStart() const;
    float loopEnd() const;
    bool setCountIn(double bpm, int bars, int beatsPerBar, bool everyPass) {
        return processor_.setCountIn(bpm, bars, beatsPerBar, everyPass);
    }

    void setDelegate(AudioPlayerDelegate* delegate) { delegate_ = delegate; }
    // Closes the current stream and plays into this one from now on (null for none); an open
    // file is offered to it again and closed when it refuses its format.
    void setStream(AudioOutputStream* stream);
    AudioOutputStream* stream() const { return stream_; }
    float peakPower(int channel);

    const std::string& path() const { return path_; }
    // The "data" chunk's whole frames in seconds, 0 when no file is open.
    float totalTime() const { return totalTime_; }

private:
    void fail();

    // Read on the audio thread, cleared by the destructor before that thread is joined.
    std::atomic<AudioPlayerDelegate*> delegate_{nullptr};
    AudioOutputStream* stream_ = nullptr;
    std::string path_;
    std::unique_ptr<RiffFile> file_;
    std::vector<std::uint8_t> formatBlock_;
    AudioFormat format_;
    std::int64_t dataStart_ = 0;
    float totalTime_ = 0;
    std::atomic<float> located_{0};
    PracticeProcessor processor_;
    // The file's end was sent to a stream that tells when it has been played.
    std::atomic<bool> endPending_{false};
    [[no_unique_address]] ThreadOwner renderThread_;
};

} // namespace orvant
