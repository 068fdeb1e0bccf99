#pragma once

#include "midi/MIDIBackend.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvant {

// One port of the JACK MIDI backend's: its JACK port and a lock-free ring of whole events
// (their length, then their bytes) between the server's process thread and the program's
// threads. Shared by its handle, the backend's open list and its delivery thread; the process
// thread reaches it only while it is in the list the backend publishes.
struct JackMidiPort {
    // Room for a burst far beyond anything paced at MIDI speed.
    static constexpr std::size_t kRingSize = 1 << 16;

    JackMidiPort() = default;
    ~JackMidiPort();
    JackMidiPort(const JackMidiPort&) = delete;
    JackMidiPort& operator=(const JackMidiPort&) = delete;

    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = jack_ringbuffer_create(kRingSize);
    std::string peer;
    MIDIBackend::InputHandler handler; // inputs only
    // Held while bytes are sent (outputs) or handed to the handler (inputs), so that a close
    // waits for either.
    std::mutex busy;
    bool removed = false; // under busy

    // Process thread, real-time: no locks, no allocation.
    // An output's whole events, in order, into its port buffer as far as the buffer takes
    // them; the rest waits a cycle.
    void fill(jack_nframes_t frames);
    // An input's events into its ring; one that finds no room is dropped, as a device's full
    // buffer would. Whether any came.
    bool take(jack_nframes_t frames);

    // Other threads.
    bool hasRoom(std::size_t length) const;
    // One event, where hasRoom said so.
    void push(const std::uint8_t* data, std::size_t length);
    // Every whole event in the ring to the handler; `bytes` holds kRingSize.
    void deliver(std::vector<std::uint8_t>& bytes);
};

// What the process thread works on; replaced whole, never changed.
struct JackMidiPortList {
    std::vector<JackMidiPort*> inputs;
    std::vector<JackMidiPort*> outputs;
};

} // namespace orvant
