#pragma once

#include "net/VorloMIDIPackets.h"

#include <cstddef>
#include <cstdint>

namespace orvant {

class VorloNetClient;
class VorloMIDIServiceDelegate;

// MIDI over the control link: one type-2 message per MIDI message out, and received type-2
// payloads turned back into messages with a 512-byte buffer per cable.
// Threads: sendMIDI on any thread (the link lock orders sends); receiveMIDI and reset on the
// link thread or while no link thread runs.
class VorloMIDIService {
public:
    explicit VorloMIDIService(VorloNetClient& link) : link_(link) {}

    VorloMIDIServiceDelegate* delegate() const { return delegate_; }
    void setDelegate(VorloMIDIServiceDelegate* delegate) { delegate_ = delegate; }

    // Dropped unless cable < 16 and 1 <= length <= 383.
    void sendMIDI(const std::uint8_t* bytes, std::size_t length, unsigned cable);
    void receiveMIDI(const std::uint8_t* payload, std::size_t length);
    // Forgets system exclusive half collected on an earlier link.
    void reset() { reassembler_ = VorloMIDIReassembler{}; }

private:
    VorloNetClient& link_;
    VorloMIDIServiceDelegate* delegate_ = nullptr;
    VorloMIDIReassembler reassembler_;
};

} // namespace orvant
