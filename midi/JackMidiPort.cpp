/*
 * Carries whole MIDI events between a port's JACK buffer and its ring, each stored as a length
 * followed by its bytes. An output's events enter the ring in push and leave it in fill; an
 * input's enter in take and leave in deliver. The process thread is thus on one side of each ring
 * and the other threads on the opposite side, and the ring works without a lock only while each
 * side has one user at a time.
 */
#include "midi/JackMidiPort.h"

#include <jack/midiport.h>

namespace orvant {

namespace {

// Each event in a ring: its length, then its bytes.
using EventLength = std::uint32_t;

} // namespace

JackMidiPort::~JackMidiPort() {
    if (ring)
        jack_ringbuffer_free(ring);
}

void JackMidiPort::fill(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(port, frames);
    // JACK does not empty an output buffer between cycles, so this comes before the early returns:
    // a cycle with nothing to send must not repeat old events.
    jack_midi_clear_buffer(buffer);
    for (;;) {
        const std::size_t available = jack_ringbuffer_read_space(ring);
        EventLength length;
        if (available < sizeof length)
            return;
        jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&length), sizeof length);
        // push writes length and bytes separately, so the length can be readable first. A 3-byte
        // event is taken only once 7 bytes are there; until then the peek has consumed nothing and
        // the next cycle starts at the same length.
        if (available < sizeof length + length || jack_midi_max_event_size(buffer) < length)
            return;
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
        if (!event)
            return;
        jack_ringbuffer_read_advance(ring, sizeof length);
        jack_ringbuffer_read(ring, reinterpret_cast<char*>(event), length);
    }
}

bool JackMidiPort::take(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(port, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    bool received = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        const EventLength length = static_cast<EventLength>(event.size);
        // Both parts must fit before either is written, since a length without its bytes would
        // make the reader take later events for data.
        if (jack_ringbuffer_write_space(ring) < sizeof length + length)
            continue;
        jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&length), sizeof length);
        jack_ringbuffer_write(ring, reinterpret_cast<const char*>(event.buffer), length);
        received = true;
    }
    return received;
}

bool JackMidiPort::hasRoom(std::size_t length) const {
    return jack_ringbuffer_write_space(ring) >= sizeof(EventLength) + length;
}

void JackMidiPort::push(const std::uint8_t* data, std::size_t length) {
    const EventLength size = static_cast<EventLength>(length);
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&size), sizeof size);
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(data), size);
}

void JackMidiPort::deliver(std::vector<std::uint8_t>& bytes) {
    for (;;) {
        const std::size_t available = jack_ringbuffer_read_space(ring);
        EventLength length;
        if (available < sizeof length)
            return;
        jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&length), sizeof length);
        if (available < sizeof length + length)
            return;
        jack_ringbuffer_read_advance(ring, sizeof length);
        jack_ringbuffer_read(ring, reinterpret_cast<char*>(bytes.data()), length);
        handler(bytes.data(), length);
    }
}

} // namespace orvant
