#pragma once

#include "audio/AudioInputStream.h"
#include "audio/AudioRecorderDelegate.h"
#include "audio/RiffFile.h"
#include "core/ThreadOwner.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace orvant {

// Writes what an input stream captures into a WAV file. Calls come on the render thread;
// received() and, after a write error, the stop run on the stream's audio thread.
class AudioRecorder : public AudioInputStreamDelegate {
public:
    // The only format code create() takes: a WAV file of the stream's format.
    static constexpr int kWaveFormat = 4;

    AudioRecorder() = default;
    ~AudioRecorder() override;
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    void received(const std::uint8_t* buffer, std::size_t size) override;
    // The stream closed: finishes the file and reports it.
    void stopped() override;
    // The device went with its sound server: error, then the take is finished with what was
    // captured (stopped), as after a write error.
    void lost() override;

    // Finishes any file, then creates this one with an empty "data" chunk. False for another
    // format code or no stream, touching no file; a file that cannot be completed is removed.
    bool create(const std::string& path, int format);
    void record();
    void pause();
    void stop(bool quiet);

    void setDelegate(AudioRecorderDelegate* delegate) { delegate_ = delegate; }
    // Closes the current stream quietly and records from this one from now on.
    void setStream(AudioInputStream* stream);
    AudioInputStream* stream() const { return stream_; }
    float peakPower(int channel);

    // The path being written, "" when none.
    std::string path() const;
    bool writing() const { return writing_.load(); }

private:
    // Fixes the chunk sizes and closes the file, if one is open.
    void finish();
    // After a failed write: drops a frame the write left in part.
    void cutToWholeFrames();

    // Read on the audio thread, cleared by the destructor before that thread is joined.
    std::atomic<AudioRecorderDelegate*> delegate_{nullptr};
    AudioInputStream* stream_ = nullptr;
    mutable std::mutex pathLock_; // the path is read on the render thread, cleared on either
    std::string path_;
    std::unique_ptr<RiffFile> file_;
    RiffChunk riff_;
    RiffChunk data_;
    // The data's length stays a multiple of this: whole frames, and even, so a full disk
    // never has to take a pad byte.
    std::uint32_t dataUnit_ = 2;
    std::atomic<bool> writing_{false};
    [[no_unique_address]] ThreadOwner renderThread_;
};

} // namespace orvant
