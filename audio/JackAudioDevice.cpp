/*
 * Carries samples between the owner's byte callback and the ports of a JACK client. Opening builds
 * the client, ports, converter and buffers in full before activation, and starting connects the
 * ports and lets samples flow. The server's thread then enters through process, which cuts each
 * cycle into blocks: output pulls bytes, makes floats of them and spreads them over the ports, and
 * input goes the other way. The controlling thread steers this through atomic flags and learns of
 * progress from the cycle count.
 */
#include "audio/JackAudioDevice.h"

#include "audio/SampleConvert.h"
#include "audio/SoundClientName.h"
#include "platform/JackSharedMemory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <jack/jack.h>
#include <string>
#include <thread>

namespace orvant {

namespace {

// How long a stop waits for the last cycles it handed the server to be heard.
constexpr auto kStopLimit = std::chrono::milliseconds(500);

} // namespace

JackAudioDevice::JackAudioDevice(bool input, const AudioFormat& format, Callback callback,
                                 void* data)
    : input_(input), format_(format), callback_(callback), data_(data) {}

std::unique_ptr<AudioDevice> JackAudioDevice::open(bool input, const AudioFormat& format,
                                                   Callback callback, void* data) {
    const unsigned bits = format.bitsPerSample;
    if ((bits != 8 && bits != 16 && bits != 24) || format.channels == 0 ||
        format.samplesPerSec == 0)
        return nullptr;
    // From here on an early return destroys the device, and its destructor closes the client and
    // frees the converter, so no failure path cleans up by hand.
    std::unique_ptr<JackAudioDevice> device(new JackAudioDevice(input, format, callback, data));
    jack_status_t status;
    device->client_ = jack_client_open(soundClientName().c_str(), JackNoStartServer, &status);
    if (!device->client_)
        return nullptr;
    releaseJackSharedMemory();
    const unsigned channels = format.channels;
    for (unsigned c = 0; c < channels; ++c) {
        const std::string name = (input ? "in_" : "out_") + std::to_string(c + 1);
        jack_port_t* port =
            jack_port_register(device->client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               input ? JackPortIsInput : JackPortIsOutput, 0);
        if (!port)
            return nullptr;
        device->ports_.push_back(port);
    }
    const double serverRate = jack_get_sample_rate(device->client_);
    const std::size_t block = kBlock * channels;
    // For a 44100 Hz file and a 48000 Hz server the ratio is about 1.088 on output and 0.919 on
    // input.
    if (serverRate != format.samplesPerSec) {
        // Output: file frames in, server frames out; input the other way round.
        device->ratio_ =
            input ? format.samplesPerSec / serverRate : serverRate / format.samplesPerSec;
        if (!src_is_valid_ratio(device->ratio_))
            return nullptr;
        int error = 0;
        // Output uses the pulling form, as the server fixes how many frames come out and the
        // converter must fetch whatever input that takes. Input arrives in given amounts and is
        // pushed through instead.
        device->converter_ =
            input ? src_new(SRC_SINC_FASTEST, static_cast<int>(channels), &error)
                  : src_callback_new(&JackAudioDevice::pull, SRC_SINC_FASTEST,
                                     static_cast<int>(channels), &error, device.get());
        if (!device->converter_)
            return nullptr;
    }
    // Room beyond one block, as the converter's yield varies from pass to pass. In stereo at ratio
    // 1.088 the factor is cut to 3, giving 6144 samples, and three bytes for each covers the
    // widest format, 24 bits.
    const std::size_t most = block * static_cast<std::size_t>(device->ratio_ + 2);
    device->bytes_.assign(most * 3, 0);
    device->interleaved_.assign(most, 0.0f);
    device->converted_.assign(most, 0.0f);
    jack_on_shutdown(device->client_, &JackAudioDevice::serverGone, device.get());
    // Activation comes last because process may run at once on the server's thread and needs the
    // buffers and converter in place.
    if (jack_set_process_callback(device->client_, &JackAudioDevice::process, device.get()) != 0 ||
        jack_activate(device->client_) != 0)
        return nullptr;
    return device;
}

JackAudioDevice::~JackAudioDevice() {
    if (client_ && alive_) {
        // Once deactivated the client gets no more process calls, so the converter can be deleted
        // below.
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    if (converter_)
        src_delete(converter_);
}

bool JackAudioDevice::connect() {
    // Directions are seen from the graph: a capture device offers output ports to read from, and a
    // playback device has input ports to write to.
    const char** physical =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                       JackPortIsPhysical | (input_ ? JackPortIsOutput : JackPortIsInput));
    if (!physical)
        return true; // a graph without devices: ports for others to connect
    std::size_t count = 0;
    while (physical[count])
        ++count;
    // The shorter list decides; ports beyond the physical ones stay unconnected.
    for (std::size_t c = 0; c < ports_.size() && c < count; ++c) {
        const char* mine = jack_port_name(ports_[c]);
        if (input_)
            jack_connect(client_, physical[c], mine);
        else
            jack_connect(client_, mine, physical[c]);
    }
    // A mono file is heard on both sides.
    if (!input_ && ports_.size() == 1 && count > 1)
        jack_connect(client_, jack_port_name(ports_[0]), physical[1]);
    jack_free(physical);
    return true;
}

bool JackAudioDevice::start() {
    if (!alive_)
        return false;
    // Connected before running_ is raised, so the first samples are not pulled while no device
    // hears them.
    connect();
    running_ = true;
    return true;
}

void JackAudioDevice::stop() {
    // What the last cycles handed the server plays out over the next two.
    const std::uint32_t from = cycles_.load();
    const auto limit = std::chrono::steady_clock::now() + kStopLimit;
    // The unsigned difference stays right when the counter wraps: from 4294967295 to 1 is 2
    // cycles. The time limit ends the wait if the server stops cycling.
    while (alive_ && cycles_.load() - from < 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    running_ = false;
}

void JackAudioDevice::abandon() {
    // With alive_ down the destructor makes no call to the server.
    alive_ = false;
    running_ = false;
}

void JackAudioDevice::serverGone(void* self) {
    // Only a flag is set here; the owner learns of it through active().
    static_cast<JackAudioDevice*>(self)->alive_ = false;
}

int JackAudioDevice::process(std::uint32_t frames, void* data) {
    auto* self = static_cast<JackAudioDevice*>(data);
    float* ports[8];
    const std::size_t channels = std::min<std::size_t>(self->ports_.size(), 8);
    for (std::size_t c = 0; c < channels; ++c)
        ports[c] = static_cast<float*>(jack_port_get_buffer(self->ports_[c], frames));
    // JACK does not clear output buffers, so an idle device has to write its own silence.
    if (!self->running_) {
        if (!self->input_)
            for (std::size_t c = 0; c < channels; ++c)
                std::memset(ports[c], 0, frames * sizeof(float));
        self->cycles_.fetch_add(1, std::memory_order_release);
        return 0;
    }
    // The buffers are sized for blocks, not for the server's cycle: 1500 frames go as 1024 and
    // then 476.
    for (std::uint32_t done = 0; done < frames;) {
        const unsigned n = std::min<std::uint32_t>(frames - done, kBlock);
        float* at[8];
        for (std::size_t c = 0; c < channels; ++c)
            at[c] = ports[c] + done;
        if (self->input_)
            self->captureBlock(at, n);
        else
            self->playBlock(at, n);
        done += n;
    }
    self->cycles_.fetch_add(1, std::memory_order_release);
    return 0;
}

void JackAudioDevice::playBlock(float* const* ports, unsigned frames) {
    const std::size_t channels = ports_.size();
    float* samples = interleaved_.data();
    if (!converter_) {
        callback_(nullptr, bytes_.data(), frames, data_);
        SampleConvert::toFloat(bytes_.data(), samples, frames * channels, format_.bitsPerSample);
    } else {
        // A separate buffer, because the converter may still be reading input that pull left in
        // interleaved_.
        samples = converted_.data();
        const long got = src_callback_read(converter_, ratio_, frames, samples);
        if (got < 0) {
            failed_ = true;
            return;
        }
        // Frames the converter fell short of become silence: 1000 of 1024 in stereo clears samples
        // 2000 to 2047.
        std::fill(samples + got * channels, samples + frames * channels, 0.0f);
    }
    for (unsigned f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            ports[c][f] = samples[f * channels + c];
}

long JackAudioDevice::pull(void* data, float** samples) {
    // The converter asks for file frames as it needs them, on the server's thread.
    auto* self = static_cast<JackAudioDevice*>(data);
    const unsigned frames = kBlock;
    self->callback_(nullptr, self->bytes_.data(), frames, self->data_);
    SampleConvert::toFloat(self->bytes_.data(), self->interleaved_.data(),
                           frames * self->ports_.size(), self->format_.bitsPerSample);
    *samples = self->interleaved_.data();
    // The full count is right even when the ring ran dry, since the unit's callback pads with
    // silence; returning 0 would tell the converter that its input had ended.
    return frames;
}

void JackAudioDevice::captureBlock(float* const* ports, unsigned frames) {
    const std::size_t channels = ports_.size();
    float* samples = interleaved_.data();
    for (unsigned f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            samples[f * channels + c] = ports[c][f];
    long out = frames;
    if (converter_) {
        SRC_DATA pass{};
        pass.data_in = samples;
        pass.input_frames = frames;
        pass.data_out = converted_.data();
        pass.output_frames = static_cast<long>(converted_.size() / channels);
        pass.src_ratio = ratio_;
        if (src_process(converter_, &pass) != 0) {
            failed_ = true;
            return;
        }
        samples = converted_.data();
        out = pass.output_frames_gen;
    }
    // A converter can take in a block and give nothing yet while its filter fills.
    if (out <= 0)
        return;
    SampleConvert::fromFloat(samples, bytes_.data(), static_cast<std::size_t>(out) * channels,
                             format_.bitsPerSample);
    // The count is in frames at the file's rate: 1024 captured at 48000 Hz become about 941 at
    // 44100 Hz.
    callback_(bytes_.data(), nullptr, static_cast<unsigned long>(out), data_);
}

} // namespace orvant
