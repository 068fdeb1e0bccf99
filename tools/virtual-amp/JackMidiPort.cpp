#include "JackMidiPort.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <stdexcept>

namespace tk30 {

JackMidiPort::JackMidiPort(const std::string& clientName) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(),
                               static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (!client_) {
        throw std::runtime_error(status & JackNameNotUnique
                                     ? "a JACK client named " + clientName + " already runs"
                                     : "no JACK server is running");
    }
    sampleRate_ = jack_get_sample_rate(client_);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!in_ || !out_ || jack_set_process_callback(client_, &JackMidiPort::process, this) != 0 ||
        jack_activate(client_) != 0) {
        jack_client_close(client_);
        throw std::runtime_error("cannot set up the JACK ports");
    }
}

JackMidiPort::~JackMidiPort() {
    jack_deactivate(client_);
    jack_client_close(client_);
}

void JackMidiPort::send(const Bytes& message) {
    std::lock_guard<std::mutex> guard(lock_);
    outgoing_.push_back(message);
}

bool JackMidiPort::receive(Bytes& message, uint64_t& atUs) {
    std::lock_guard<std::mutex> guard(lock_);
    if (incoming_.empty()) {
        return false;
    }
    message = std::move(incoming_.front().first);
    atUs = incoming_.front().second;
    incoming_.pop_front();
    return true;
}

std::string JackMidiPort::description() const {
    return std::string("JACK ") + jack_port_name(in_) + " " + jack_port_name(out_);
}

int JackMidiPort::process(jack_nframes_t frames, void* self) {
    return static_cast<JackMidiPort*>(self)->run(frames);
}

int JackMidiPort::run(jack_nframes_t frames) {
    void* inBuffer = jack_port_get_buffer(in_, frames);
    void* outBuffer = jack_port_get_buffer(out_, frames);
    jack_midi_clear_buffer(outBuffer);
    // The other side holds the lock only for a queue operation, so waiting here is short.
    // The wire's own clock: what the frames say, however late the cycle ran.
    const jack_nframes_t now = jack_last_frame_time(client_);
    frames_ += started_ ? static_cast<jack_nframes_t>(now - lastFrame_) : 0;
    lastFrame_ = now;
    started_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    const jack_nframes_t count = jack_midi_get_event_count(inBuffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, i) == 0) {
            incoming_.emplace_back(Bytes(event.buffer, event.buffer + event.size),
                                   (frames_ + event.time) * 1000000 / sampleRate_);
        }
    }
    while (!outgoing_.empty()) {
        const Bytes& m = outgoing_.front();
        if (jack_midi_max_event_size(outBuffer) < m.size() ||
            jack_midi_event_write(outBuffer, 0, m.data(), m.size()) != 0) {
            break; // the rest goes in the next period
        }
        outgoing_.pop_front();
    }
    return 0;
}

} // namespace tk30
