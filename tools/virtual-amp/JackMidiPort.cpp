/*
 * Moves MIDI messages between JACK's process thread and the rest of the program through two ring
 * buffers, one for each direction. run() is called once per cycle: it copies arrived events into
 * incoming_ with a time stamp, then moves waiting messages from outgoing_ to the output port.
 * send() and receive() work on the other ends of the rings. A JACK ring allows one reader and one
 * writer thread, so calls to send() must not overlap, nor calls to receive().
 */
#include "JackMidiPort.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tk30 {

namespace {
constexpr size_t kRingBytes = 1 << 16;

struct InHeader {
    uint32_t size;
    uint64_t atUs;
};
} // namespace

// JackUseExactName makes a taken name an error instead of letting JACK rename the client.
// Activation comes last, as run() may start at that moment and needs the rings, ports and sample
// rate.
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
    incoming_ = jack_ringbuffer_create(kRingBytes);
    outgoing_ = jack_ringbuffer_create(kRingBytes);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!incoming_ || !outgoing_ || !in_ || !out_ ||
        jack_set_process_callback(client_, &JackMidiPort::process, this) != 0 ||
        jack_set_xrun_callback(client_, &JackMidiPort::onXrun, this) != 0 ||
        jack_activate(client_) != 0) {
        // Closing the client first ends its callbacks before the rings go.
        jack_client_close(client_);
        if (incoming_)
            jack_ringbuffer_free(incoming_);
        if (outgoing_)
            jack_ringbuffer_free(outgoing_);
        throw std::runtime_error("cannot set up the JACK ports");
    }
}

JackMidiPort::~JackMidiPort() {
    // The process thread reads the rings until the client is deactivated.
    jack_deactivate(client_);
    jack_client_close(client_);
    jack_ringbuffer_free(incoming_);
    jack_ringbuffer_free(outgoing_);
}

// Sleeps up to 100 times for 1 ms while there is no room, then drops the message and counts it.
// The size written in front of the bytes tells run() where each message ends.
void JackMidiPort::send(const Bytes& message) {
    const uint32_t size = static_cast<uint32_t>(message.size());
    // A full ring empties by a period's worth of messages a cycle; give it a moment.
    for (int tries = 0; jack_ringbuffer_write_space(outgoing_) < sizeof size + size; ++tries) {
        if (tries == 100) {
            ++outputLost_;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    jack_ringbuffer_write(outgoing_, reinterpret_cast<const char*>(&size), sizeof size);
    jack_ringbuffer_write(outgoing_, reinterpret_cast<const char*>(message.data()), size);
}

// atUs is the arrival time worked out in run(), not the time of this call.
bool JackMidiPort::receive(Bytes& message, uint64_t& atUs) {
    InHeader header;
    if (jack_ringbuffer_read_space(incoming_) < sizeof header) {
        return false;
    }
    jack_ringbuffer_read(incoming_, reinterpret_cast<char*>(&header), sizeof header);
    message.resize(header.size);
    jack_ringbuffer_read(incoming_, reinterpret_cast<char*>(message.data()), header.size);
    atUs = header.atUs;
    return true;
}

std::string JackMidiPort::description() const {
    return std::string("JACK ") + jack_port_name(in_) + " " + jack_port_name(out_);
}

std::string JackMidiPort::stateText() const {
    return "xruns=" + std::to_string(xruns_.load()) +
           " late=" + std::to_string(lateCycles_.load()) +
           " latesent=" + std::to_string(lateSends_.load()) +
           " deferred=" + std::to_string(deferredCycles_.load()) +
           " inlost=" + std::to_string(inputLost_.load()) +
           " outlost=" + std::to_string(outputLost_);
}

int JackMidiPort::process(jack_nframes_t frames, void* self) {
    return static_cast<JackMidiPort*>(self)->run(frames);
}

int JackMidiPort::onXrun(void* self) {
    ++static_cast<JackMidiPort*>(self)->xruns_;
    return 0;
}

int JackMidiPort::run(jack_nframes_t frames) {
    void* inBuffer = jack_port_get_buffer(in_, frames);
    void* outBuffer = jack_port_get_buffer(out_, frames);
    // Has to come before the early return below as well: without it the port could repeat old
    // events.
    jack_midi_clear_buffer(outBuffer);
    // The wire's own clock: what the frames say, however late the cycle ran.
    const jack_nframes_t now = jack_last_frame_time(client_);
    // The difference is taken in jack_nframes_t, 32 bits wide, so it survives the counter's wrap:
    // from 0xFFFFFF00 to 0x100 adds 0x200 frames. The first cycle adds 0, having nothing to
    // compare with.
    frames_ += started_ ? static_cast<jack_nframes_t>(now - lastFrame_) : 0;
    lastFrame_ = now;
    started_ = true;
    const jack_nframes_t count = jack_midi_get_event_count(inBuffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, i) != 0) {
            continue;
        }
        // event.time is the frame within the cycle: at 48000 Hz, frames_ 480 and time 24 give 504
        // * 1000000 / 48000 = 10500 microseconds.
        const InHeader header{static_cast<uint32_t>(event.size),
                              (frames_ + event.time) * 1000000 / sampleRate_};
        // The process thread must not wait, so a message without room is dropped and counted.
        if (jack_ringbuffer_write_space(incoming_) < sizeof header + event.size) {
            ++inputLost_;
            continue;
        }
        jack_ringbuffer_write(incoming_, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(incoming_, reinterpret_cast<const char*>(event.buffer), event.size);
    }
    // In JACK's asynchronous mode what a cycle that ends late wrote is lost. A callback that
    // starts half a period late is likely to end late: its messages wait for the next cycle.
    if (jack_frames_since_cycle_start(client_) > frames / 2) {
        ++deferredCycles_;
        return 0;
    }
    long written = 0;
    uint32_t size = 0;
    // The size is only peeked at, so a message that does not fit stays whole in the ring. Messages
    // go out at frame 0, in the order they were sent.
    while (jack_ringbuffer_peek(outgoing_, reinterpret_cast<char*>(&size), sizeof size) ==
           sizeof size) {
        jack_midi_data_t* slot = jack_midi_max_event_size(outBuffer) < size
                                     ? nullptr
                                     : jack_midi_event_reserve(outBuffer, 0, size);
        if (!slot) {
            break; // the rest goes in the next period
        }
        jack_ringbuffer_read_advance(outgoing_, sizeof size);
        jack_ringbuffer_read(outgoing_, reinterpret_cast<char*>(slot), size);
        ++written;
    }
    // Measured again after writing: beyond a whole period the cycle was late, and the messages it
    // wrote may be lost.
    if (jack_frames_since_cycle_start(client_) > frames) {
        ++lateCycles_;
        lateSends_ += written;
    }
    return 0;
}

} // namespace tk30
