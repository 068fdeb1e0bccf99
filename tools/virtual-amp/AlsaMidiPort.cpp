/*
 * Carries MIDI messages between byte form and ALSA sequencer events over one port. send() feeds
 * bytes to the encoder, which hands back an event once one is complete; receive() takes one
 * waiting event and decodes it to bytes. The sequencer is opened non-blocking, so receive()
 * returns false at once when nothing waits and the caller has to poll.
 */
#include "AlsaMidiPort.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <stdexcept>

namespace tk30 {

namespace {
constexpr size_t kEventBuffer = 4096;

// ALSA prints its own failures to stderr; ours reach the caller as exceptions instead.
void quiet(const char*, int, const char*, int, const char*, ...) {}
} // namespace

AlsaMidiPort::AlsaMidiPort(const std::string& clientName) : name_(clientName) {
    snd_lib_error_set_handler(quiet);
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        throw std::runtime_error("the ALSA sequencer cannot be opened");
    }
    snd_seq_set_client_name(seq_, clientName.c_str());
    port_ = snd_seq_create_simple_port(seq_, clientName.c_str(),
                                       SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                           SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE |
                                           SND_SEQ_PORT_CAP_DUPLEX,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
    if (port_ < 0 || snd_midi_event_new(kEventBuffer, &encoder_) < 0 ||
        snd_midi_event_new(kEventBuffer, &decoder_) < 0) {
        // A constructor that throws gets no destructor call, so what was opened is released here.
        // The decoder is created last, so it needs no release.
        if (encoder_) {
            snd_midi_event_free(encoder_);
        }
        snd_seq_close(seq_);
        throw std::runtime_error("cannot create the ALSA sequencer port");
    }
    // Turns off running status, so decoded messages keep their status byte.
    snd_midi_event_no_status(decoder_, 1);
}

AlsaMidiPort::~AlsaMidiPort() {
    snd_midi_event_free(encoder_);
    snd_midi_event_free(decoder_);
    snd_seq_close(seq_);
}

void AlsaMidiPort::send(const Bytes& message) {
    // Drops what an earlier incomplete message left in the encoder.
    snd_midi_event_reset_encode(encoder_);
    for (uint8_t b : message) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        if (snd_midi_event_encode_byte(encoder_, b, &event) == 1) {
            snd_seq_ev_set_source(&event, port_);
            // The event goes to whoever is subscribed to the port, at once and past the queues.
            snd_seq_ev_set_subs(&event);
            snd_seq_ev_set_direct(&event);
            snd_seq_event_output_direct(seq_, &event);
        }
    }
}

bool AlsaMidiPort::receive(Bytes& bytes, uint64_t& atUs) {
    snd_seq_event_t* event = nullptr;
    if (snd_seq_event_input(seq_, &event) < 0 || !event) {
        return false;
    }
    unsigned char buffer[kEventBuffer];
    const long n = snd_midi_event_decode(decoder_, buffer, sizeof buffer, event);
    // Events with no MIDI form, such as a new subscription, decode to an error: the result is then
    // true with empty bytes.
    bytes.assign(buffer, buffer + (n > 0 ? n : 0));
    // Direct delivery: the moment it is read is the closest to its arrival we know.
    atUs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
    return true;
}

std::string AlsaMidiPort::description() const {
    return "ALSA " + name_ + ":" + name_ + " " + std::to_string(snd_seq_client_id(seq_)) + ":" +
           std::to_string(port_);
}

} // namespace tk30
