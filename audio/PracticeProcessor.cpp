/*
 * Turns a WAV's frames into output at a changed speed or pitch, with a repeated section and
 * leading clicks when set. Each turn of render()'s loop produces clicks, the file's own bytes, or
 * sound from readSource(), which passes through SoundTouch once stretching has begun. Setters
 * leave their values in atomics, and takeLoop() picks up a changed loop at the start of a render()
 * call. readFrame_ is the track frame read next and clock_ the one heard next; they drift apart
 * while SoundTouch holds sound. addMark() records clock_ against the output count before the count
 * moves on, and trackFrameAt() looks it up.
 */
#include "audio/PracticeProcessor.h"

#include "audio/RiffFile.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace orvant {

namespace {
constexpr double kPi = 3.14159265358979323846;
// A click: a short decaying tone, higher on the bar's first beat.
constexpr double kClickSeconds = 0.03, kClickDecay = 0.006, kClickLevel = 0.5;
constexpr double kAccentHz = 1760, kBeatHz = 880;
} // namespace

// Sized once for the largest piece: two floats a frame, and 8 raw bytes a frame where 24-bit
// stereo needs 6. render() relies on this when it limits pieces to kChunk frames and formats to
// two channels.
PracticeProcessor::PracticeProcessor() : stretch_(std::make_unique<soundtouch::SoundTouch>()) {
    raw_.resize(kChunk * 8);
    samples_.resize(kChunk * 2);
    work_.resize(kChunk * 2);
    beforeA_.resize(kFadeFrames * 2);
}

PracticeProcessor::~PracticeProcessor() = default;

bool PracticeProcessor::setSpeed(double percent) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(percent >= kSlowest && percent <= kFastest))
        return false;
    speed_ = percent;
    return true;
}

bool PracticeProcessor::setPitch(double semitones) {
    if (!(semitones >= -kPitchRange && semitones <= kPitchRange))
        return false;
    pitch_ = semitones;
    return true;
}

bool PracticeProcessor::setLoop(std::int64_t a, std::int64_t b) {
    if (a < 0 || b <= a || b > dataFrames_)
        return false;
    loopA_ = a;
    loopB_ = b;
    // Raised after both ends are stored, so an audio thread that sees the new number also finds
    // the new ends.
    ++loopVersion_;
    return true;
}

void PracticeProcessor::clearLoop() {
    // An end of 0 means no loop; setLoop() cannot produce it, since b must be above a and a is at
    // least 0.
    loopA_ = 0;
    loopB_ = 0;
    ++loopVersion_;
}

bool PracticeProcessor::setCountIn(double bpm, int bars, int beatsPerBar, bool everyPass) {
    if (bars == 0) {
        bars_ = 0;
        // Switching off also ends a count-in that is already sounding.
        clickLeft_ = 0;
        return true;
    }
    if (!(bpm >= 20 && bpm <= 400) || bars < 0 || bars > 4 || beatsPerBar < 1 || beatsPerBar > 12)
        return false;
    bpm_ = bpm;
    beats_ = beatsPerBar;
    everyPass_ = everyPass;
    // Stored last: armCountIn() does nothing while this is 0, so turning the count-in on exposes
    // the tempo and beats already in place.
    bars_ = bars;
    return true;
}

void PracticeProcessor::armCountIn() {
    const std::uint32_t rate = format_.samplesPerSec;
    if (bars_.load() <= 0 || rate == 0)
        return;
    // Rounded per beat, so all beats have equal length: 120 bpm at 44100 Hz gives 22050 frames,
    // and one bar of four beats 88200.
    const auto beat = static_cast<std::int64_t>(std::llround(60.0 / bpm_.load() * rate));
    clickPos_ = 0;
    // Set after clickPos_, because a value above 0 is what makes render() start the clicks.
    clickLeft_ = beat * bars_.load() * beats_.load();
}

void PracticeProcessor::setFormat(const AudioFormat& format, std::int64_t dataStart,
                                  std::int64_t dataFrames) {
    format_ = format;
    dataStart_ = dataStart;
    dataFrames_ = dataFrames;
    if (format.channels && format.samplesPerSec) {
        stretch_->setChannels(format.channels);
        stretch_->setSampleRate(format.samplesPerSec);
    }
    // The old loop was in frames of the former data. The raised version also makes the next
    // render() run takeLoop(), which seeks the file to readFrame_.
    loopA_ = 0;
    loopB_ = 0;
    ++loopVersion_;
    reset(0);
}

// Moves no file: without a loop change render() reads on from where the file stands, so the caller
// must place it at the same frame. Pending clicks are dropped, so armCountIn() has to come after
// this call.
void PracticeProcessor::reset(std::int64_t frame) {
    stretch_->clear();
    readFrame_ = std::clamp<std::int64_t>(frame, 0, dataFrames_);
    clock_ = static_cast<double>(readFrame_);
    outFrames_ = 0;
    markCount_ = 0;
    clickLeft_ = 0;
    stretching_ = flushed_ = sourceDone_ = false;
    restartMarks_ = false;
}

void PracticeProcessor::rewind(std::int64_t frame) {
    stretch_->clear();
    readFrame_ = frame;
    clock_ = static_cast<double>(frame);
    stretching_ = flushed_ = sourceDone_ = false;
    // Marks and output count stay until the next render() clears them, so trackFrameAt() still
    // answers for sound already sent. Clearing them here would lose the position during the tail.
    restartMarks_ = true;
}

// ratePerOut is track frames per output frame: 0 during clicks, 0.5 at half speed. Call it before
// advanceClock(), so that the mark describes the first frame of the piece.
void PracticeProcessor::addMark(double ratePerOut) {
    const std::uint64_t n = markCount_.load();
    Mark& m = marks_[n % kMarks];
    m.out = outFrames_;
    m.track = clock_;
    m.rate = ratePerOut;
    // Raised once the slot is filled, so a reader that counts this mark finds its values written.
    markCount_ = n + 1;
}

bool PracticeProcessor::trackFrameAt(std::int64_t outFrame, double& track) const {
    const std::uint64_t n = markCount_.load();
    if (n == 0)
        return false;
    // The ring holds the last kMarks marks: with 5000 written, the oldest still held is number
    // 904.
    const std::uint64_t oldest = n > kMarks ? n - kMarks : 0;
    for (std::uint64_t i = n; i-- > oldest;) {
        const Mark& m = marks_[i % kMarks];
        // Searching back from the newest finds the mark whose piece holds the frame. With out
        // 1000, track 5000 and rate 0.5, output frame 1200 gives 5100. A frame older than all the
        // marks held gets the oldest mark's track position.
        if (m.out.load() <= outFrame || i == oldest) {
            const double ahead = static_cast<double>(std::max<std::int64_t>(0, outFrame - m.out));
            track = m.track.load() + ahead * m.rate.load();
            return true;
        }
    }
    return false;
}

void PracticeProcessor::toFloat(const std::uint8_t* in, float* out, std::size_t samples) const {
    // Exact both ways for every sample value, unlike the device's conversion.
    switch (format_.bitsPerSample) {
    case 8:
        for (std::size_t i = 0; i < samples; ++i)
            out[i] = (static_cast<int>(in[i]) - 128) / 128.0f;
        break;
    case 24:
        for (std::size_t i = 0; i < samples; ++i, in += 3) {
            std::int32_t v = in[0] | (in[1] << 8) | (in[2] << 16);
            // Extends the sign of the 24-bit value: bytes FF FF FF read as 16777215 and become -1.
            if (v & 0x800000)
                v -= 0x1000000;
            out[i] = static_cast<float>(v / 8388608.0);
        }
        break;
    default:
        for (std::size_t i = 0; i < samples; ++i, in += 2)
            out[i] = static_cast<std::int16_t>(in[0] | (in[1] << 8)) / 32768.0f;
    }
}

void PracticeProcessor::fromFloat(const float* in, std::uint8_t* out, std::size_t samples) const {
    const auto scaled = [](float x, double scale) {
        // Rounds to nearest at the scale toFloat() divides by, so an unchanged sample returns to
        // its old value. Positive full scale has no code of its own: 1.0 in 16 bits gives 32768
        // and is held to 32767.
        const double v = std::nearbyint(static_cast<double>(x) * scale);
        return static_cast<std::int32_t>(std::clamp(v, -scale, scale - 1));
    };
    switch (format_.bitsPerSample) {
    case 8:
        for (std::size_t i = 0; i < samples; ++i)
            out[i] = static_cast<std::uint8_t>(scaled(in[i], 128) + 128);
        break;
    case 24:
        for (std::size_t i = 0; i < samples; ++i, out += 3) {
            const std::int32_t v = scaled(in[i], 8388608);
            out[0] = static_cast<std::uint8_t>(v);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            out[2] = static_cast<std::uint8_t>(v >> 16);
        }
        break;
    default:
        for (std::size_t i = 0; i < samples; ++i, out += 2) {
            const std::int32_t v = scaled(in[i], 32768);
            out[0] = static_cast<std::uint8_t>(v);
            out[1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

void PracticeProcessor::takeLoop(RiffFile& file) {
    // Read before the ends: if the loop changes again meanwhile, the number kept here is already
    // old and the next call takes the loop once more.
    const unsigned version = loopVersion_.load();
    if (version == seenVersion_)
        return;
    seenVersion_ = version;
    const std::int64_t oldB = b_;
    a_ = loopA_.load();
    b_ = loopB_.load();
    // The fade needs that many frames before A and at most half the loop. A at 1000 and B at 1400
    // give 200 frames; A at 0 gives none.
    fade_ = b_ > 0 ? std::min({kFadeFrames, a_, (b_ - a_) / 2}) : 0;
    const std::int64_t frame = format_.frameBytes();
    if (fade_ > 0) {
        file.seek(dataStart_ + (a_ - fade_) * frame);
        const long got = file.read(raw_.data(), static_cast<std::size_t>(fade_ * frame));
        const std::int64_t whole = got > 0 ? got / frame : 0;
        // A short or failed read leaves silence in the rest, not the lead-in of an earlier loop.
        std::fill(beforeA_.begin(), beforeA_.end(), 0.0f);
        toFloat(raw_.data(), beforeA_.data(), static_cast<std::size_t>(whole * format_.channels));
    }
    // Inside the old loop but past the new end: the new loop starts over.
    if (b_ > 0 && readFrame_ >= b_ && readFrame_ < oldB)
        readFrame_ = a_;
    // Tested apart from readFrame_, as the sound heard can still be before the new end when
    // reading has passed it.
    if (b_ > 0 && clock_ >= static_cast<double>(b_) && clock_ < static_cast<double>(oldB))
        clock_ = static_cast<double>(a_);
    // Needed even when readFrame_ is unchanged, because loading the fade moved the file.
    file.seek(dataStart_ + readFrame_ * frame);
}

long PracticeProcessor::readSource(RiffFile& file, float* out, std::size_t frames) {
    const std::int64_t frame = format_.frameBytes();
    const unsigned channels = format_.channels;
    const bool inLoop = b_ > 0 && readFrame_ >= a_ && readFrame_ < b_;
    // A read that starts inside the loop stops at B: with B at 10000 and readFrame_ at 9000, a
    // request for 2048 frames gets 1000.
    const std::int64_t limit = (inLoop ? b_ : dataFrames_) - readFrame_;
    const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(frames), limit);
    if (wanted <= 0)
        return 0;
    const long got = file.read(raw_.data(), static_cast<std::size_t>(wanted * frame));
    if (got < 0)
        return -1;
    const std::int64_t n = got / frame;
    toFloat(raw_.data(), out, static_cast<std::size_t>(n * channels));
    if (inLoop && fade_ > 0) {
        // The loop's last frames fade into those just before its start, so the seam joins
        // sound that followed each other in the track.
        for (std::int64_t i = 0; i < n; ++i) {
            // Place within the fade, negative before it. With B at 10000 and 441 fade frames,
            // frame 9559 is 0 with weight 0.001 and frame 9999 is 440 with weight 0.999; the next
            // frame read is A itself.
            const std::int64_t j = readFrame_ + i - (b_ - fade_);
            if (j < 0)
                continue;
            const float g = static_cast<float>((static_cast<double>(j) + 0.5) / fade_);
            for (unsigned c = 0; c < channels; ++c) {
                float& s = out[i * channels + c];
                s = s * (1 - g) + beforeA_[j * channels + c] * g;
            }
        }
    }
    readFrame_ += n;
    if (inLoop && readFrame_ >= b_) {
        // Wrapping here lets the next call carry on from A, so SoundTouch is fed across the seam
        // without a gap.
        readFrame_ = a_;
        file.seek(dataStart_ + a_ * frame);
    }
    return static_cast<long>(n);
}

std::size_t PracticeProcessor::clicks(float* out, std::size_t frames) {
    const double rate = format_.samplesPerSec;
    // Must round as armCountIn() does, so that the clicks run out at the end of a beat.
    const auto beat = static_cast<std::int64_t>(std::llround(60.0 / bpm_.load() * rate));
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(clickLeft_.load(), frames));
    const unsigned channels = format_.channels;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t pos = clickPos_ + static_cast<std::int64_t>(i);
        const double t = static_cast<double>(pos % beat) / rate;
        // With 22050 frames a beat and four beats a bar, position 66150 is beat 3 and plain, and
        // 88200 is beat 4 and accented.
        const bool accent = (pos / beat) % beats_.load() == 0;
        float v = 0;
        if (t < kClickSeconds)
            v = static_cast<float>(kClickLevel *
                                   std::sin(2 * kPi * (accent ? kAccentHz : kBeatHz) * t) *
                                   std::exp(-t / kClickDecay));
        for (unsigned c = 0; c < channels; ++c)
            out[i * channels + c] = v;
    }
    // Kept between calls, so a click cut by the end of one piece goes on in the next.
    clickPos_ += static_cast<std::int64_t>(n);
    clickLeft_ -= static_cast<std::int64_t>(n);
    return n;
}

// Output frames until the clock reaches B, so that a piece ends there and the next mark starts at
// A. With 1000 track frames left it gives 2000 at half speed and 800 at tempo 1.25. The lower
// bound of 1 keeps render() moving.
std::size_t PracticeProcessor::untilSeam(double tempo) const {
    if (b_ <= 0 || clock_ < static_cast<double>(a_) || clock_ >= static_cast<double>(b_))
        return kChunk;
    const double left = std::ceil((static_cast<double>(b_) - clock_) / tempo);
    return static_cast<std::size_t>(std::clamp(left, 1.0, static_cast<double>(kChunk)));
}

void PracticeProcessor::advanceClock(std::size_t frames, double tempo) {
    const bool inLoop =
        b_ > 0 && clock_ >= static_cast<double>(a_) && clock_ < static_cast<double>(b_);
    outFrames_ += static_cast<std::int64_t>(frames);
    clock_ += static_cast<double>(frames) * tempo;
    // The tolerance catches a sum of fractional steps that lands just short of B. Overshoot is
    // carried on: 1001 frames left at tempo 1.25 take 801 output frames, and the clock goes to A
    // plus 0.25.
    if (inLoop && clock_ >= static_cast<double>(b_) - 1e-6) {
        clock_ = static_cast<double>(a_) + std::max(0.0, clock_ - static_cast<double>(b_));
        if (everyPass_.load())
            armCountIn();
    }
}

long PracticeProcessor::render(RiffFile& file, std::uint8_t* out, std::size_t size) {
    const std::size_t frame = format_.frameBytes();
    const unsigned channels = format_.channels;
    // Formats the buffers are not sized for go through as raw bytes, without marks, loop or
    // clicks.
    if (frame == 0 || channels == 0 || channels > 2)
        return file.read(out, size);
    if (restartMarks_) {
        restartMarks_ = false;
        outFrames_ = 0;
        markCount_ = 0;
    }
    takeLoop(file);
    const double speed = speed_.load(), pitch = pitch_.load();
    if (speed != appliedSpeed_ || pitch != appliedPitch_) {
        stretch_->setTempo(speed / 100);
        stretch_->setPitchSemiTones(pitch);
        appliedSpeed_ = speed;
        appliedPitch_ = pitch;
    }
    // Once stretched, stays so until the next reset: SoundTouch holds sound read ahead.
    if (speed != 100 || pitch != 0)
        stretching_ = true;
    const double tempo = stretching_ ? speed / 100 : 1.0;
    const std::size_t total = size / frame;
    std::size_t done = 0;
    float* f = work_.data();
    while (done < total) {
        std::size_t n = std::min(kChunk, total - done);
        std::uint8_t* to = out + done * frame;
        if (clickLeft_.load() > 0) {
            // Rate 0 holds the track position still while the clicks sound.
            addMark(0);
            const std::size_t k = clicks(f, n);
            fromFloat(f, to, k * channels);
            outFrames_ += static_cast<std::int64_t>(k);
            done += k;
            continue;
        }
        if (!stretching_ && b_ == 0) {
            // Nothing to change: the file's own bytes.
            addMark(1);
            const long got = file.read(to, n * frame);
            if (got < 0)
                return done ? static_cast<long>(done * frame) : -1;
            readFrame_ += got / static_cast<long>(frame);
            advanceClock(static_cast<std::size_t>(got) / frame, 1);
            if (static_cast<std::size_t>(got) < n * frame)
                return static_cast<long>(done * frame) + got;
            done += n;
            continue;
        }
        n = std::min(n, untilSeam(tempo));
        std::size_t got = 0;
        if (!stretching_) {
            const long k = readSource(file, f, n);
            if (k < 0)
                return done ? static_cast<long>(done * frame) : -1;
            got = static_cast<std::size_t>(k);
        } else {
            // SoundTouch counts one sample for all channels together, so these numbers are frames.
            // Sound it already holds is taken before more is read.
            got = stretch_->receiveSamples(f, static_cast<unsigned>(n));
            while (got == 0 && !flushed_) {
                if (sourceDone_) {
                    // At the source's end this pushes out the sound still held inside; flushed_
                    // keeps it to one time until the next reset or rewind.
                    stretch_->flush();
                    flushed_ = true;
                } else {
                    const long k = readSource(file, samples_.data(), kChunk);
                    if (k < 0)
                        return done ? static_cast<long>(done * frame) : -1;
                    if (k == 0)
                        sourceDone_ = true;
                    else
                        stretch_->putSamples(samples_.data(), static_cast<unsigned>(k));
                }
                got = stretch_->receiveSamples(f, static_cast<unsigned>(n));
            }
        }
        if (got == 0)
            break;
        addMark(tempo);
        fromFloat(f, to, got * channels);
        advanceClock(got, tempo);
        done += got;
    }
    return static_cast<long>(done * frame);
}

} // namespace orvant
