/*
 * Captures two channels of JACK audio into memory while playing a numbered signal, so that a test
 * can check audio frame by frame. The constructor opens the client, sizes the buffers and
 * activates it; from then on JACK calls process, which stores the input, notes when sound first
 * came and writes the output. Other threads read the results through atomics, and a clear is only
 * a flag that process acts on. frameAt and frameOf are inverses, so a recorded pair of samples
 * tells which frame it was.
 */
#include "AudioPeer.h"

#include "JackServer.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <jack/jack.h>

namespace orvant::test {

namespace {
// A connection made before counts: callers may ask again until both channels are there.
bool connectedOrNow(int rc) {
    return rc == 0 || rc == EEXIST;
}
} // namespace

AudioPeer::AudioPeer(double capacitySeconds) : name_(clientName("audio-peer")) {
    jack_status_t status;
    client_ = jack_client_open(name_.c_str(), JackNoStartServer, &status);
    if (!client_)
        return;
    // JACK may have altered the requested name to keep it unique, so the name in use is read back.
    name_ = jack_get_client_name(client_);
    const auto capacity = static_cast<std::size_t>(capacitySeconds * jack_get_sample_rate(client_));
    for (int c = 0; c < 2; ++c) {
        capture_[c].assign(capacity, 0.0f);
        const std::string n = std::to_string(c + 1);
        in_[c] = jack_port_register(client_, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                    JackPortIsInput, 0);
        out_[c] = jack_port_register(client_, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                     JackPortIsOutput, 0);
    }
    jack_set_process_callback(client_, &AudioPeer::process, this);
    jack_set_xrun_callback(client_, &AudioPeer::xrun, this);
    // Activation comes last because process may run at once, and it uses the ports and buffers set
    // up above.
    jack_activate(client_);
}

AudioPeer::~AudioPeer() {
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

unsigned AudioPeer::rate() const {
    return client_ ? jack_get_sample_rate(client_) : 0;
}

int AudioPeer::process(unsigned frames, void* data) {
    auto* self = static_cast<AudioPeer*>(data);
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The reset is done here so that this callback stays the only writer of the counters. Until
    // the next cycle the old frames can still be read.
    if (self->clearAsked_.exchange(false)) {
        self->frames_ = 0;
        self->firstNs_ = 0;
    }
    std::size_t at = self->frames_.load();
    const std::size_t room = self->capture_[0].size() - at;
    // Frames beyond the capacity are dropped: with 100 places left and a block of 128, the first
    // 100 are kept and later cycles store none. The output goes on regardless.
    const std::size_t take = frames < room ? frames : room;
    for (int c = 0; c < 2; ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_[c], frames));
        for (std::size_t i = 0; i < take; ++i)
            self->capture_[c][at + i] = in[i];
    }
    if (self->firstNs_.load() == 0) {
        for (std::size_t i = 0; i < take; ++i) {
            if (self->capture_[0][at + i] != 0.0f && self->capture_[1][at + i] != 0.0f) {
                const double rate = jack_get_sample_rate(self->client_);
                // The index is stored before the time, so a reader that sees a nonzero time finds
                // the index that belongs to it. The time adds the place within the block: i = 441
                // at 44,100 Hz is 10 ms after the clock was read.
                self->firstFrame_ = at + i;
                self->firstNs_ = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec +
                                 static_cast<std::int64_t>(i * 1e9 / rate);
                break;
            }
        }
    }
    // Raised only after the samples are in place, so captured() does not read frames still being
    // written.
    self->frames_ = at + take;
    auto* left = static_cast<float*>(jack_port_get_buffer(self->out_[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(self->out_[1], frames));
    for (unsigned i = 0; i < frames; ++i) {
        std::int16_t l, r;
        frameAt(self->sent_++, l, r);
        // Half a step away from zero, so that a conversion that truncates gives the value.
        left[i] = (l + (l < 0 ? -0.5f : 0.5f)) / 32767.0f;
        right[i] = (r + (r < 0 ? -0.5f : 0.5f)) / 32767.0f;
    }
    return 0;
}

int AudioPeer::xrun(void* data) {
    ++static_cast<AudioPeer*>(data)->xruns_;
    return 0;
}

std::vector<std::string> AudioPeer::ports(const std::string& program, unsigned long flags) const {
    std::vector<std::string> found;
    // The pattern is a regular expression anchored at the start. The result is null when nothing
    // matches, and otherwise the list must go back through jack_free.
    const char** names =
        jack_get_ports(client_, ("^" + program).c_str(), JACK_DEFAULT_AUDIO_TYPE, flags);
    for (int i = 0; names && names[i]; ++i)
        found.push_back(names[i]);
    if (names)
        jack_free(names);
    return found;
}

int AudioPeer::captureFrom(const std::string& program) {
    int connected = 0;
    auto from = ports(program, JackPortIsOutput);
    for (std::size_t i = 0; i < from.size() && i < 2; ++i)
        if (connectedOrNow(jack_connect(client_, from[i].c_str(), jack_port_name(in_[i]))))
            ++connected;
    return connected;
}

int AudioPeer::feed(const std::string& program) {
    int connected = 0;
    auto to = ports(program, JackPortIsInput);
    for (std::size_t i = 0; i < to.size() && i < 2; ++i)
        if (connectedOrNow(jack_connect(client_, jack_port_name(out_[i]), to[i].c_str())))
            ++connected;
    return connected;
}

std::vector<std::int16_t> AudioPeer::captured(int channel) const {
    const std::size_t n = frames_.load();
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(capture_[channel][i] * 32768.0f));
    return out;
}

void AudioPeer::frameAt(std::uint64_t n, std::int16_t& left, std::int16_t& right) {
    // The left value is the low digit in base 30000 and the right the high one, both shifted down
    // by 15000. Frame 45001 gives left 1 and right -14999; the pairs repeat after 900,000,000
    // frames.
    left = static_cast<std::int16_t>(static_cast<int>(n % 30000) - 15000);
    right = static_cast<std::int16_t>(static_cast<int>((n / 30000) % 30000) - 15000);
}

std::int64_t AudioPeer::frameOf(std::int16_t left, std::int16_t right) {
    if (left < -15000 || left >= 15000 || right < -15000 || right >= 15000)
        return -1;
    return static_cast<std::int64_t>(right + 15000) * 30000 + (left + 15000);
}

} // namespace orvant::test
