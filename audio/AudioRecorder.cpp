/*
 * Runs a take from an empty WAV file to a finished one. create() lays out the chunks, received()
 * appends each captured buffer to the data, and finish() fixes the sizes once capture ends. A
 * normal stop, a write error and a lost device all end in stopped(), which reports the path once.
 */
#include "audio/AudioRecorder.h"

#include <unistd.h>

namespace orvant {

AudioRecorder::~AudioRecorder() {
    // Cleared first, so nothing that happens while closing is reported.
    delegate_ = nullptr;
    if (stream_)
        stream_->close(true);
    finish();
    if (stream_)
        stream_->setDelegate(nullptr);
}

bool AudioRecorder::create(const std::string& path, int format) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    if (stream_)
        stream_->close(true);
    // A quiet close brings no stopped() call, so the previous take is finished here, after the
    // stream has ceased delivering to it.
    finish();
    {
        std::lock_guard<std::mutex> hold(pathLock_);
        path_.clear();
    }
    if (format != kWaveFormat || !stream_)
        return false;
    file_ = RiffFile::create(path);
    if (!file_)
        return false;
    RiffChunk fmt;
    const auto record = stream_->format().toBytes();
    if (!file_->createChunk(fourCC("RIFF"), riff_, fourCC("WAVE")) ||
        !file_->createChunk(fourCC("fmt "), fmt) || !file_->write(record.data(), record.size()) ||
        !file_->closeChunk(fmt) || !file_->createChunk(fourCC("data"), data_)) {
        file_.reset();
        ::unlink(path.c_str());
        return false;
    }
    const unsigned frame = stream_->format().frameBytes();
    // Odd frames are doubled to keep the length even: 24-bit mono has 3-byte frames and gets a
    // unit of 6, while 16-bit stereo stays at 4.
    dataUnit_ = frame == 0 ? 2 : frame % 2 ? 2 * frame : frame;
    {
        std::lock_guard<std::mutex> hold(pathLock_);
        path_ = path;
    }
    writing_ = true;
    return true;
}

void AudioRecorder::received(const std::uint8_t* buffer, std::size_t size) {
    if (!file_ || file_->write(buffer, size))
        return;
    cutToWholeFrames();
    if (AudioRecorderDelegate* delegate = delegate_.load())
        delegate->error(path());
    // Quiet, so stop() itself calls stopped(): the delegate hears the error first, then the end of
    // the take.
    stop(true);
}

void AudioRecorder::stopped() {
    finish();
    std::string done;
    {
        std::lock_guard<std::mutex> hold(pathLock_);
        // Taking the path under the lock leaves it empty, so a second call finds nothing to
        // report. The delegate is called after the lock is released and may therefore call path().
        done.swap(path_);
    }
    AudioRecorderDelegate* delegate = delegate_.load();
    if (!done.empty() && delegate)
        delegate->stopped(done);
}

void AudioRecorder::lost() {
    if (path().empty())
        return;
    // Reported before stopped(), which clears the path.
    if (AudioRecorderDelegate* delegate = delegate_.load())
        delegate->error(path());
    stopped();
}

void AudioRecorder::cutToWholeFrames() {
    // A full disk takes part of a block; the data ends on the last whole frame instead, as
    // players read it frame by frame.
    const std::int64_t written = file_->position() - data_.start;
    // With a unit of 4, 4,098 bytes written are cut back to 4,096.
    if (written > 0 && written % dataUnit_ != 0)
        file_->truncate(data_.start + written - written % dataUnit_);
}

void AudioRecorder::finish() {
    if (!file_)
        return;
    writing_ = false;
    // What was written stays, even when a size cannot be fixed.
    if (file_->closeChunk(data_) && file_->closeChunk(riff_))
        file_->sync();
    file_.reset();
}

void AudioRecorder::record() {
    ORVANT_REQUIRE_OWNER(renderThread_);
    if (stream_)
        stream_->start();
}

void AudioRecorder::pause() {
    ORVANT_REQUIRE_OWNER(renderThread_);
    if (stream_)
        stream_->pause();
}

void AudioRecorder::stop(bool quiet) {
    if (stream_)
        stream_->close(quiet);
    // Unless quiet, the stream makes this call itself when it closes.
    if (quiet)
        stopped();
}

void AudioRecorder::setStream(AudioInputStream* stream) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    if (stream_)
        stream_->close(true);
    stream_ = stream;
    if (stream_)
        stream_->setDelegate(this);
}

float AudioRecorder::peakPower(int channel) {
    return peakPowerOf(stream_, channel);
}

std::string AudioRecorder::path() const {
    // Returns a copy made under the lock, so the caller's string stays valid when a take ends on
    // the audio thread.
    std::lock_guard<std::mutex> hold(pathLock_);
    return path_;
}

} // namespace orvant
