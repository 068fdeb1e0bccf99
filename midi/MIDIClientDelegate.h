#pragma once

#include "midi/MIDIEndpointInfo.h"

#include <cstddef>
#include <cstdint>

namespace orvant {

// What a MIDI client reports. Called from the render thread (connect failures, errors of
// "send"), the client's timer thread (changed) or the MIDI thread (errors of thru).
class MIDIClientDelegate {
public:
    virtual ~MIDIClientDelegate() = default;
    virtual void inputConnectFailed(const MIDIEndpointInfo&) {}
    virtual void outputConnectFailed(const MIDIEndpointInfo&) {}
    virtual void changed() {}
    // An output refused a message; the code is never 0.
    virtual void error(std::uint32_t) {}
};

// Bytes received from one open input: one short message or one piece of at most 512 bytes of
// system exclusive, with the tick count of their arrival. Called on the MIDI thread.
class MIDIInputDelegate {
public:
    virtual ~MIDIInputDelegate() = default;
    virtual void message(const std::uint8_t*, std::size_t, std::uint32_t) {}
};

} // namespace orvant
