#include "audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvant {

namespace {
// A "fmt " chunk is 16 to 40 bytes in practice; a huge one is a damaged file.
constexpr std::uint32_t kLargestFormat = 65536;
constexpr double kLargestData = 4294967296.0;
} // namespace

AudioPlayer::~AudioPlayer() {
    delegate_ = nullptr;
    close();
    if (stream_)
        stream_->setDelegate(nullptr);
}

bool AudioPlayer::open(const std::string& path) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    close();
    if (!stream_)
        return false;
    file_ = RiffFile::open(path);
    if (!file_)
        return false;
    RiffChunk riff, fmt, data;
    if (!file_->findRiff(fourCC("WAVE"), riff) || !file_->findChunk(fourCC("fmt "), riff, fmt) ||
        fmt.size < AudioFormat::kMinimumSize || fmt.size > kLargestFormat) {
        fail();
        return false;
    }
    formatBlock_.resize(fmt.size);
    if (file_->read(formatBlock_.data(), fmt.size) != static_cast<long>(fmt.size)) {
        fail();
        return false;
    }
    format_ = AudioFormat::fromBytes(formatBlock_.data(), formatBlock_.size());
    if (!stream_->setFormat(format_) || !file_->ascend(fmt) ||
        !file_->findChunk(fourCC("data"), riff, data)) {
        fail();
        return false;
    }
    dataStart_ = file_->position();
    const unsigned frame = format_.frameBytes();
    const std::uint32_t rate = format_.samplesPerSec;
    // Whole frames, in seconds with their fraction: a 1.5 s file lasts 1.5 s.
    totalTime_ =
        frame && rate ? static_cast<float>(static_cast<double>(data.size / frame) / rate) : 0.0f;
    located_ = 0;
    processor_.setFormat(format_, dataStart_, frame ? data.size / frame : 0);
    path_ = path;
    return true;
}

void AudioPlayer::fail() {
    file_.reset();
    formatBlock_.clear();
    format_ = AudioFormat();
    dataStart_ = 0;
    totalTime_ = 0;
    located_ = 0;
}

void AudioPlayer::close() {
    if (stream_)
        stream_->close();
    fail();
    path_.clear();
}

std::size_t AudioPlayer::fill(std::uint8_t* buffer, std::size_t size) {
    if (!file_)
        return 0;
    const long n = processor_.render(*file_, buffer, size);
    if (n == 0 && stream_ && stream_->tellsPlayed()) {
        // The device still holds the last buffers (the amplifier many seconds of them): the end
        // is told when they have been heard, and the position keeps counting until then.
        stream_->close();
        file_->seek(dataStart_);
        processor_.rewind(0);
        endPending_ = true;
        return 0;
    }
    if (n <= 0) {
        stop();
        if (AudioPlayerDelegate* delegate = delegate_.load()) {
            if (n < 0)
                delegate->error(path_);
            else
                delegate->eof(path_);
        }
        return 0;
    }
    // The rest of the last buffer is silence, which for unsigned 8-bit samples is 128; only the
    // file's own bytes count as valid, so a network stream sends the file and nothing after it.
    std::memset(buffer + n, format_.bitsPerSample == 8 ? 128 : 0,
                size - static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

void AudioPlayer::played() {
    if (!endPending_.exchange(false))
        return;
    located_ = 0;
    processor_.forgetMarks();
    if (AudioPlayerDelegate* delegate = delegate_.load()) {
        delegate->stopped(path_);
        delegate->eof(path_);
    }
}

void AudioPlayer::lost() {
    if (!file_)
        return;
    stop();
    if (AudioPlayerDelegate* delegate = delegate_.load())
        delegate->error(path_);
}

void AudioPlayer::play() {
    ORVANT_REQUIRE_OWNER(renderThread_);
    // Played again before the end was heard: from the start, with no end told for the last time.
    if (endPending_.exchange(false)) {
        located_ = 0;
        processor_.forgetMarks();
    }
    if (file_ && stream_) {
        // From stopped (not from a pause) the count-in comes first.
        if (stream_->status() == 0)
            processor_.armCountIn();
        stream_->start();
    }
}

void AudioPlayer::pause() {
    ORVANT_REQUIRE_OWNER(renderThread_);
    if (stream_)
        stream_->pause();
}

void AudioPlayer::stop() {
    endPending_ = false;
    if (stream_)
        stream_->close();
    if (file_) {
        file_->seek(dataStart_);
        located_ = 0;
        processor_.reset(0);
    }
    if (AudioPlayerDelegate* delegate = delegate_.load())
        delegate->stopped(file_ ? path_ : std::string());
}

void AudioPlayer::locate(float seconds) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    stop();
    if (!file_)
        return;
    // A time before the start (or no number) holds at the start: a position before it would
    // play the header as sound. Past the largest RIFF file is the end of any file.
    if (!(seconds > 0))
        seconds = 0;
    const double wanted =
        std::min(format_.avgBytesPerSec * static_cast<double>(seconds), kLargestData);
    // Whole frames only: a position inside a frame would swap channels or bytes.
    std::int64_t bytes = static_cast<std::int64_t>(wanted);
    if (const unsigned frame = format_.frameBytes())
        bytes -= bytes % frame;
    if (file_->seek(dataStart_ + bytes)) {
        located_ = seconds;
        if (const unsigned frame = format_.frameBytes())
            processor_.reset(bytes / frame);
    }
}

float AudioPlayer::time() const {
    const float heard = stream_ ? stream_->time() : 0.0f;
    double track = 0;
    const std::uint32_t rate = format_.samplesPerSec;
    if (rate && processor_.trackFrameAt(static_cast<std::int64_t>(heard) * rate, track))
        return static_cast<float>(track / rate);
    return heard + located_.load();
}

bool AudioPlayer::setLoop(float a, float b) {
    const double rate = format_.samplesPerSec;
    if (!file_ || !(a >= 0) || !(b > a))
        return false;
    return processor_.setLoop(static_cast<std::int64_t>(std::llround(a * rate)),
                              static_cast<std::int64_t>(std::llround(b * rate)));
}

bool AudioPlayer::nudgeLoop(int end, float seconds) {
    if (!processor_.hasLoop() || !std::isfinite(seconds) || (end != 0 && end != 1))
        return false;
    const auto step = static_cast<std::int64_t>(std::llround(seconds * format_.samplesPerSec));
    const std::int64_t a = processor_.loopStart() + (end == 0 ? step : 0);
    const std::int64_t b = processor_.loopEnd() + (end == 1 ? step : 0);
    return processor_.setLoop(a, b);
}

float AudioPlayer::loopStart() const {
    const std::uint32_t rate = format_.samplesPerSec;
    return rate && processor_.hasLoop() ? static_cast<float>(processor_.loopStart()) / rate : 0;
}

float AudioPlayer::loopEnd() const {
    const std::uint32_t rate = format_.samplesPerSec;
    return rate && processor_.hasLoop() ? static_cast<float>(processor_.loopEnd()) / rate : 0;
}

void AudioPlayer::setStream(AudioOutputStream* stream) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    if (stream_)
        stream_->close();
    stream_ = stream;
    if (stream_)
        stream_->setDelegate(this);
    // An open file stays open only where its format can play: a unit keeps the format of the
    // file opened on it last, and the network stream takes one format alone.
    if (file_ && stream_ && !stream_->setFormat(format_))
        close();
}

float AudioPlayer::peakPower(int channel) {
    return peakPowerOf(stream_, channel);
}

} // namespace orvant
