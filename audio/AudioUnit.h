#pragma once

#include "audio/AudioFormat.h"
#include "audio/ByteRing.h"
#include "audio/Semaphore.h"
#include "core/Thread.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace orvant {

class AudioDevice;

// What the output and input units share: the device, the audio thread that fills or drains
// four buffers one at a time, and the values both threads touch (atomics, no lock).
//
// Threads: open, pause, resume, close and the readings come from the render thread; close
// may also come from the audio thread itself (end of file), which then only asks the thread
// to end once what is queued has played; a close or open from another thread cuts that short. The
// sound server's callback only moves bytes between the ring and the device, so no file is touched
// on it and nothing is allocated.
class AudioUnit : private Thread {
public:
    static constexpr int kBuffers = 4;

    // Late cycles of the device: output the callback had no samples for, input it had no room
    // for. Counted from construction.
    unsigned underflows() const { return underflows_.load(); }

protected:
    AudioUnit(bool input, std::size_t bufferSize);
    ~AudioUnit() override;

    // Opens the default device with this format and starts the audio thread; false when no
    // device takes it (the unit stays closed).
    bool openUnit(const AudioFormat& format);
    void pauseUnit();
    void resumeUnit();
    // Stops and closes; from the audio thread only asks it to end (after what is queued plays).
    void closeUnit();
    bool onAudioThread() const { return std::this_thread::get_id() == threadId_.load(); }

    bool isOpen() const { return open_.load(); }
    bool isRunning() const { return running_.load(); }
    int unitStatus() const { return running_ ? 1 : open_ ? 2 : 0; }
    // The peak of a channel in dB, reset by the reading; gated units read -120 while not running.
    float readPeak(int channel, bool gated);
    std::uint32_t frames() const { return frames_.load(); }
    // The format the device was opened with; the audio thread's to read.
    const AudioFormat& streamFormat() const { return streamFormat_; }

    // Audio thread: one buffer through the delegate. Output: fill `buffer`, apply gain and
    // return the bytes to queue. Input: apply gain to the captured bytes and hand them on.
    virtual std::size_t produce(std::uint8_t* buffer, std::size_t size) = 0;
    virtual void consume(std::uint8_t* buffer, std::size_t size) = 0;
    // Audio thread, once the device was found gone and closed.
    virtual void deviceLost() = 0;
    // Audio thread, after a close from itself has played out what was queued and the device
    // is closed; not after a close from another thread cut it short.
    virtual void drained() {}

    // Gain and peaks of one buffer in the stream's format; adds its frames.
    void account(std::uint8_t* buffer, std::size_t size, const AudioFormat& format);

    std::atomic<float> volume_{1.0f};

private:
    void run() override;
    void playLoop();
    void captureLoop();
    // Whether a started device has stopped by itself (its server went) or stalled.
    bool deviceGone(std::uint32_t& seen, int& stalledMs);
    static void callback(const void* in, void* out, unsigned long frames, void* self);

    const bool input_;
    const std::size_t bufferSize_;
    std::array<std::vector<std::uint8_t>, kBuffers> buffers_;
    ByteRing ring_;
    Semaphore wake_;
    std::unique_ptr<AudioDevice> device_; // audio thread while it runs
    AudioFormat streamFormat_;            // what the device was opened with
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> open_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false}; // read by the callback
    std::atomic<bool> quit_{false};
    std::atomic<bool> drain_{false};
    bool lost_ = false; // audio thread only
    std::atomic<std::int32_t> peaks_[2] = {0, 0};
    std::atomic<std::uint32_t> frames_{0};
    std::atomic<unsigned> underflows_{0};
    std::atomic<std::uint32_t> callbacks_{0};
};

} // namespace orvant
