#pragma once

#include "SysEx.h"
#include "SysExAssembler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tk30 {

// MIDI in the USB-MIDI event packets of the network link (cable × 16 + code index number, then
// three MIDI bytes). The amplifier's own codec, written from the USB-MIDI rules rather than
// shared with the editor's, so that one checks the other.

// The packets of one whole message (system exclusive F0…F7 or a short message).
Bytes vorloPackets(const Bytes& message, unsigned cable = 0);
// A type-2 payload: the time stamp, big-endian, then the packets.
Bytes vorloMidiPayload(const Bytes& message, uint32_t timestamp, unsigned cable = 0);

// Whole messages out of received type-2 payloads; system exclusive is joined per cable.
class VorloPacketDecoder {
public:
    struct Message {
        Bytes bytes;
        unsigned cable;
    };

    VorloPacketDecoder();
    // `payload` is the time stamp and then packets; a short tail is ignored.
    std::vector<Message> receive(const Bytes& payload);
    // Forgets unfinished system exclusive, for a new link.
    void reset();

private:
    std::array<std::unique_ptr<SysExAssembler>, 16> cables_;
    std::vector<Message> out_;
};

} // namespace tk30
