#pragma once

#include "audio/AudioFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace orvant {

class RiffFile;

// What the player reads a WAV's data through: speed (tempo with the pitch kept) and pitch by
// SoundTouch, an A-B loop with a short crossfade at the seam, and a count-in of clicks. With
// none of them it hands the file's bytes on untouched.
//
// Settings come from the render thread as atomics; render() runs on the stream's audio thread;
// setFormat() and reset() only while the stream is closed. Positions are in the track's own
// frames, whatever the speed; the track clock of each output frame is kept as marks, so the
// position heard can be read back from the stream's time.
class PracticeProcessor {
public:
    static constexpr double kSlowest = 50, kFastest = 125, kPitchRange = 6;
    // The seam's crossfade: long enough to hide a step, short enough to keep the beat.
    static constexpr std::int64_t kFadeFrames = 441;

    PracticeProcessor();
    ~PracticeProcessor();
    PracticeProcessor(const PracticeProcessor&) = delete;
    PracticeProcessor& operator=(const PracticeProcessor&) = delete;

    // False (nothing changes) outside 50-125 % or ±6 semitones.
    bool setSpeed(double percent);
    double speed() const { return speed_.load(); }
    bool setPitch(double semitones);
    double pitch() const { return pitch_.load(); }

    // Frames of the track; false unless 0 <= a < b <= the data's frames.
    bool setLoop(std::int64_t a, std::int64_t b);
    void clearLoop();
    bool hasLoop() const { return loopB_.load() > 0; }
    std::int64_t loopStart() const { return loopA_.load(); }
    std::int64_t loopEnd() const { return loopB_.load(); }

    // Bars of clicks at this tempo; 0 bars for none. `everyPass` also counts in before each
    // return to the loop's start. False for a tempo outside 20-400 or more than 4 bars.
    bool setCountIn(double bpm, int bars, int beatsPerBar, bool everyPass);
    // Arms the count-in for the next output (a start from stopped).
    void armCountIn();

    void setFormat(const AudioFormat& format, std::int64_t dataStart, std::int64_t dataFrames);
    // Reads from this frame on next, with nothing held and no marks.
    void reset(std::int64_t frame);
    // Audio thread: back to the data's start for a later play, keeping the marks (the end
    // that was sent is still being heard).
    void rewind(std::int64_t frame);

    // The end has been heard: the position reads from the located time again.
    void forgetMarks() { markCount_ = 0; }

    // Audio thread: up to size bytes of output; 0 at the end, -1 for a read error.
    long render(RiffFile& file, std::uint8_t* out, std::size_t size);

    // The track frame heard at this output frame; false before any output since reset().
    bool trackFrameAt(std::int64_t outFrame, double& track) const;

private:
    struct Mark {
        std::atomic<std::int64_t> out{0};
        std::atomic<double> track{0};
        std::atomic<double> rate{0};
    };
    static constexpr std::size_t kMarks = 4096;
    static constexpr std::size_t kChunk = 2048;

    void addMark(double ratePerOut);
    long readSource(RiffFile& file, float* out, std::size_t frames);
    long readRaw(RiffFile& file, std::uint8_t* out, std::size_t frames);
    void takeLoop(RiffFile& file);
    std::size_t clicks(float* out, std::size_t frames);
    std::size_t untilSeam(double tempo) const;
    void advanceClock(std::size_t frames, double tempo);
    void toFloat(const std::uint8_t* in, float* out, std::size_t samples) const;
    void fromFloat(const float* in, std::uint8_t* out, std::size_t samples) const;

    std::unique_ptr<soundtouch::SoundTouch> stretch_;
    std::atomic<double> speed_{100}, pitch_{0};
    std::atomic<std::int64_t> loopA_{0}, loopB_{0};
    std::atomic<unsigned> loopVersion_{0};
    std::atomic<double> bpm_{120};
    std::atomic<int> bars_{0}, beats_{4};
    std::atomic<bool> everyPass_{false};
    std::atomic<std::int64_t> clickLeft_{0};

    AudioFormat format_;
    std::int64_t dataStart_ = 0, dataFrames_ = 0;
    // Audio thread from here (and reset() while the stream is closed).
    std::int64_t readFrame_ = 0;
    std::int64_t a_ = 0, b_ = 0, fade_ = 0;
    unsigned seenVersion_ = 0;
    std::vector<float> beforeA_;
    double appliedSpeed_ = 100, appliedPitch_ = 0;
    bool stretching_ = false, flushed_ = false, sourceDone_ = false, restartMarks_ = false;
    double clock_ = 0;
    std::int64_t outFrames_ = 0, clickPos_ = 0;
    std::vector<std::uint8_t> raw_;
    std::vector<float> samples_, work_;
    std::array<Mark, kMarks> marks_;
    std::atomic<std::uint64_t> markCount_{0};
};

} // namespace orvant
