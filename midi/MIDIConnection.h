#pragma once

#include "midi/MIDIBackend.h"

namespace orvant {

// One connection to a MIDI system, alive until that system goes away (a JACK server that
// stops). Ports opened on it may outlive it: they then refuse to send and receive nothing.
// The RtMidi and JACK adapters implement it; MIDISystemBackend only picks one.
class MIDIConnection : public MIDIBackend {
public:
    virtual bool alive() const = 0;
    // The system as a user knows it: "ALSA", "JACK" (jackd) or "PipeWire" (its JACK interface).
    virtual std::string systemName() const = 0;
};

} // namespace orvant
