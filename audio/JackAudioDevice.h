#pragma once

#include "audio/AudioDevice.h"

#include <atomic>
#include <cstdint>
#include <samplerate.h>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace orvant {

// A device on a running JACK server (jackd, or PipeWire's JACK side) through a client of its
// own, one port per channel, connected to the server's first physical ports. A file at another
// rate than the server's is converted on the way. A client whose server went is left as it is
// (libjack may wait on the gone server), so a server that comes back is met by a new client.
class JackAudioDevice final : public AudioDevice {
public:
    // Null when no server answers or the format cannot be carried.
    static std::unique_ptr<AudioDevice> open(bool input, const AudioFormat& format,
                                             Callback callback, void* data);
    ~JackAudioDevice() override;

    bool start() override;
    bool active() override { return alive_.load() && !failed_.load(); }
    void stop() override;
    void abort() override { running_ = false; }
    void abandon() override;

    // The largest block one pass of the callback moves; a longer cycle takes several.
    static constexpr unsigned kBlock = 1024;

private:
    JackAudioDevice(bool input, const AudioFormat& format, Callback callback, void* data);
    bool connect();
    static int process(std::uint32_t frames, void* self);
    static void serverGone(void* self);
    static long pull(void* self, float** data);
    void playBlock(float* const* ports, unsigned frames);
    void captureBlock(float* const* ports, unsigned frames);

    const bool input_;
    const AudioFormat format_;
    const Callback callback_;
    void* const data_;
    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::atomic<bool> alive_{true};
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint32_t> cycles_{0};
    double ratio_ = 1.0; // output frames per input frame of the converter
    SRC_STATE* converter_ = nullptr;
    // Preallocated: the server's thread allocates nothing.
    std::vector<std::uint8_t> bytes_;
    std::vector<float> interleaved_;
    std::vector<float> converted_;
};

} // namespace orvant
