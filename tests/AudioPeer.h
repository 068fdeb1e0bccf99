#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace orvant::test {

// A JACK client with two capture inputs and two signal outputs, for checking what a program
// really played and feeding what it records. Capture keeps every frame from activation in
// memory sized up front; the outputs play a frame counter (see frameAt) when `feed` is set.
class AudioPeer {
public:
    explicit AudioPeer(double capacitySeconds = 20);
    ~AudioPeer();
    AudioPeer(const AudioPeer&) = delete;
    AudioPeer& operator=(const AudioPeer&) = delete;

    bool ok() const { return client_ != nullptr; }
    const std::string& name() const { return name_; }
    unsigned rate() const;

    // Connects the audio outputs of clients whose name begins with `program` to the capture
    // inputs, in port order (left, right). Returns how many are connected now.
    int captureFrom(const std::string& program);
    // Connects the signal outputs to the audio inputs of that program.
    int feed(const std::string& program);
    // Drops the captured frames, so a new capture starts.
    void clear() { clearAsked_ = true; }

    // Captured frames so far, as 16-bit values (float × 32768, rounded).
    std::vector<std::int16_t> captured(int channel) const;
    std::size_t capturedFrames() const { return frames_.load(); }

    // The signal frame n of the outputs: a counter in two 16-bit halves.
    static void frameAt(std::uint64_t n, std::int16_t& left, std::int16_t& right);
    // The frame number of a (left, right) pair of the signal; -1 if it is not one.
    static std::int64_t frameOf(std::int16_t left, std::int16_t right);

    unsigned xruns() const { return xruns_.load(); }

    // When the first frame with sound on both channels arrived (CLOCK_REALTIME, ns; 0 before)
    // and its index among the captured frames.
    std::int64_t firstHeardNs() const { return firstNs_.load(); }
    std::size_t firstHeardFrame() const { return firstFrame_.load(); }

private:
    static int process(unsigned frames, void* self);
    static int xrun(void* self);
    std::vector<std::string> ports(const std::string& program, unsigned long flags) const;

    std::string name_;
    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {};
    jack_port_t* out_[2] = {};
    std::vector<float> capture_[2];
    std::atomic<std::size_t> frames_{0};
    std::atomic<bool> clearAsked_{false};
    std::uint64_t sent_ = 0;
    std::atomic<unsigned> xruns_{0};
    std::atomic<std::int64_t> firstNs_{0};
    std::atomic<std::size_t> firstFrame_{0};
};

} // namespace orvant::test
