#pragma once

#include "SysEx.h"

#include <memory>
#include <string>

namespace tk30 {

// The simulator's one MIDI device: what it receives and what it sends, whole messages or
// pieces of them.
class MidiPort {
public:
    virtual ~MidiPort() = default;
    virtual void send(const Bytes& message) = 0;
    // Takes received bytes and when they arrived, in microseconds of the MIDI system's own
    // clock; false when there are none.
    virtual bool receive(Bytes& bytes, uint64_t& atUs) = 0;
    virtual std::string description() const = 0;
    // Readable while receive() has something, so the main loop wakes at once; -1 for a port
    // the loop only looks at on its short polling round.
    virtual int readyFd() const { return -1; }
    // Counters of the MIDI system's side for the state line ("name=value ..."), or empty.
    virtual std::string stateText() const { return {}; }
};

} // namespace tk30
