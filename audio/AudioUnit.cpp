#include "audio/AudioUnit.h"

#include "audio/AudioDeviceChoice.h"
#include "audio/SampleGain.h"

#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace orvant {

namespace {

// How long the end of a file may take to play out before the device is closed anyway.
constexpr int kDrainLimitMs = 3000;
constexpr int kIdleWaitMs = 100;
// A started device whose callback has not run for this long has lost its sound server.
constexpr int kStallLimitMs = 2000;

void raisePriority() {
    // Time-critical where the system grants it; an ordinary thread otherwise.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

} // namespace

AudioUnit::AudioUnit(bool input, std::size_t bufferSize)
    : input_(input), bufferSize_(bufferSize), ring_(bufferSize * kBuffers) {
    for (auto& b : buffers_)
        b.assign(bufferSize, 0);
}

AudioUnit::~AudioUnit() {
    // The derived unit closes first; this only joins a thread that ended itself.
    join();
}

bool AudioUnit::openUnit(const AudioFormat& format) {
    // An audio thread that was told to end from itself: a file's end still playing out is cut
    // short, as a new start comes before it was heard.
    if (!onAudioThread()) {
        drain_ = false;
        wake_.post();
    }
    join();
    ring_.clear();
    streamFormat_ = format;
    device_ = openAudioDevice(input_, format, &AudioUnit::callback, this);
    if (!device_)
        return false;
    quit_ = false;
    drain_ = false;
    paused_ = false;
    open_ = true;
    running_ = true;
    for (auto& b : buffers_)
        std::memset(b.data(), 0, b.size());
    startThread();
    return true;
}

void AudioUnit::pauseUnit() {
    if (open_ && running_) {
        paused_ = true;
        running_ = false;
    }
}

void AudioUnit::resumeUnit() {
    if (open_ && !running_) {
        paused_ = false;
        running_ = true;
        wake_.post();
    }
}

void AudioUnit::closeUnit() {
    const bool self = onAudioThread();
    if (open_) {
        drain_ = self;
        quit_ = true;
        wake_.post();
    } else if (!self) {
        drain_ = false; // a file's end still playing out stops now
        wake_.post();
    }
    // From another thread, also a thread that ended itself is waited for: it may still be
    // telling its delegate about the end.
    if (!self)
        join();
    open_ = false;
    running_ = false;
}

float AudioUnit::readPeak(int channel, bool gated) {
    if (channel < 0 || channel > 1)
        return SampleGain::kFloor;
    const std::int32_t peak = peaks_[channel].exchange(0);
    if (gated && !running_)
        return SampleGain::kFloor;
    return SampleGain::decibels(peak);
}

void AudioUnit::account(std::uint8_t* buffer, std::size_t size, const AudioFormat& format) {
    std::int32_t highest[2];
    const std::uint32_t n = SampleGain::apply(buffer, size, format, volume_.load(), highest);
    SampleGain::raise(peaks_[0], highest[0]);
    SampleGain::raise(peaks_[1], highest[1]);
    frames_ += n;
}

bool AudioUnit::deviceGone(std::uint32_t& seen, int& stalledMs) {
    if (!device_->active())
        return true;
    const std::uint32_t now = callbacks_.load();
    stalledMs = now == seen ? stalledMs + kIdleWaitMs : 0;
    seen = now;
    return stalledMs >= kStallLimitMs;
}

void AudioUnit::run() {
    threadId_ = std::this_thread::get_id();
    raisePriority();
    lost_ = false;
    if (input_)
        captureLoop();
    else
        playLoop();
    if (lost_)
        drain_ = false; // nothing plays out on a device that is gone
    // By the clock: the callback wakes this thread on every cycle while it drains, and posts
    // left from before return at once, so counting wakes would give up long before the end.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainLimitMs);
    while (drain_ && !lost_ && ring_.used() > 0 && std::chrono::steady_clock::now() < limit)
        wake_.wait(kIdleWaitMs);
    // Stopping plays out what the device holds; aborting drops it.
    const bool playedOut = drain_ && !lost_;
    if (lost_)
        device_->abandon();
    else if (playedOut)
        device_->stop();
    else
        device_->abort();
    device_.reset();
    frames_ = 0;
    peaks_[0] = 0;
    peaks_[1] = 0;
    if (lost_) {
        // Still on this thread, so a close from the delegate only marks the unit closed.
        closeUnit();
        deviceLost();
    } else if (playedOut && drain_) {
        drained();
    }
    threadId_ = std::thread::id();
}

void AudioUnit::playLoop() {
    bool started = false;
    int next = 0;
    std::uint32_t seen = 0;
    int stalled = 0;
    while (!quit_) {
        if (started && deviceGone(seen, stalled)) {
            lost_ = true;
            break;
        }
        if (!paused_ && ring_.space() >= bufferSize_) {
            std::uint8_t* buffer = buffers_[next].data();
            const std::size_t valid = produce(buffer, bufferSize_);
            if (valid > 0) {
                ring_.push(buffer, valid);
                next = (next + 1) % kBuffers;
                continue;
            }
        }
        if (!started && !quit_) {
            started = true;
            device_->start();
            continue;
        }
        wake_.wait(kIdleWaitMs);
    }
    if (!started && drain_ && ring_.used() > 0)
        device_->start();
}

void AudioUnit::captureLoop() {
    device_->start();
    int next = 0;
    std::uint32_t seen = 0;
    int stalled = 0;
    while (!quit_) {
        if (deviceGone(seen, stalled)) {
            lost_ = true;
            break;
        }
        if (ring_.used() >= bufferSize_) {
            std::uint8_t* buffer = buffers_[next].data();
            ring_.pop(buffer, bufferSize_);
            next = (next + 1) % kBuffers;
            consume(buffer, bufferSize_);
            continue;
        }
        wake_.wait(kIdleWaitMs);
    }
}

void AudioUnit::callback(const void* in, void* out, unsigned long frames, void* data) {
    auto* self = static_cast<AudioUnit*>(data);
    self->callbacks_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t bytes = frames * self->streamFormat_.frameBytes();
    if (self->input_) {
        // While paused the device runs on and what it captures is dropped, so a resumed
        // recording starts with fresh sound, never a stale block.
        if (!self->paused_ && self->ring_.push(static_cast<const std::uint8_t*>(in), bytes) < bytes)
            ++self->underflows_;
    } else {
        auto* o = static_cast<std::uint8_t*>(out);
        std::size_t got = 0;
        if (!self->paused_)
            got = self->ring_.pop(o, bytes);
        // Silence for unsigned 8-bit samples is 128.
        std::memset(o + got, self->streamFormat_.bitsPerSample == 8 ? 128 : 0, bytes - got);
        if (got < bytes && !self->paused_ && !self->drain_ && !self->quit_)
            ++self->underflows_;
    }
    // The audio thread is woken only when it has a whole buffer to move (or a file's end to
    // wait out), not on every cycle of the server.
    if (self->input_ ? self->ring_.used() >= self->bufferSize_
                     : self->ring_.space() >= self->bufferSize_ || self->drain_)
        self->wake_.post();
}

} // namespace orvant
