/*
 * Turns whole MIDI messages into four-byte USB-MIDI event packets, with or without a time stamp in
 * front, and turns received payloads back into messages. One table of byte counts serves both
 * directions, so a change there alters what is sent as well as what is read. On the way in, each
 * cable has an assembler of its own, and their callbacks put finished messages into one shared
 * list that is handed out per payload.
 */
#include "VorloPackets.h"

#include <algorithm>

namespace tk30 {

namespace {

// MIDI bytes a packet of this code index number carries; 0 for the reserved ones.
size_t bytesOfCodeIndex(uint8_t cin) {
    switch (cin) {
    case 0x5:
    case 0xF:
        return 1;
    case 0x2:
    case 0x6:
    case 0xC:
    case 0xD:
        return 2;
    case 0x0:
    case 0x1:
        return 0;
    default:
        return 3;
    }
}

uint8_t codeIndexOfShort(uint8_t status) {
    if (status < 0xF0) {
        return status >> 4;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 0x2;
    case 0xF2:
        return 0x3;
    case 0xF6:
        return 0x5;
    default:
        return 0xF;
    }
}

void appendPacket(Bytes& out, unsigned cable, uint8_t cin, const uint8_t* bytes, size_t n) {
    out.push_back(static_cast<uint8_t>(cable << 4 | cin));
    for (size_t i = 0; i < 3; ++i) {
        out.push_back(i < n ? bytes[i] : 0);
    }
}

} // namespace

Bytes vorloPackets(const Bytes& message, unsigned cable) {
    Bytes out;
    if (message.empty() || cable > 15) {
        return out;
    }
    if (message[0] == 0xF0) {
        size_t at = 0;
        while (message.size() - at > 3) {
            appendPacket(out, cable, 0x4, message.data() + at, 3);
            at += 3;
        }
        // The loop leaves one to three bytes, never none, so there is always a closing packet,
        // with index 0x5, 0x6 or 0x7. Seven bytes go out as 3, 3 and 1 under 0x4, 0x4 and 0x5; six
        // go out under 0x4 and 0x7.
        const size_t last = message.size() - at;
        appendPacket(out, cable, static_cast<uint8_t>(0x4 + last), message.data() + at, last);
        return out;
    }
    const uint8_t cin = codeIndexOfShort(message[0]);
    appendPacket(out, cable, cin, message.data(), std::min<size_t>(bytesOfCodeIndex(cin), 3));
    return out;
}

Bytes vorloMidiPayload(const Bytes& message, uint32_t timestamp, unsigned cable) {
    Bytes out{static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
              static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp)};
    const Bytes packets = vorloPackets(message, cable);
    out.insert(out.end(), packets.begin(), packets.end());
    return out;
}

VorloPacketDecoder::VorloPacketDecoder() {
    for (unsigned cable = 0; cable < cables_.size(); ++cable) {
        // The callback keeps this, so the decoder must stay where it was built.
        cables_[cable] = std::make_unique<SysExAssembler>([this, cable](const Bytes& m) {
            out_.push_back({m, cable});
        });
    }
}

void VorloPacketDecoder::reset() {
    for (auto& cable : cables_) {
        cable->discard();
    }
}

std::vector<VorloPacketDecoder::Message> VorloPacketDecoder::receive(const Bytes& payload) {
    // A moved-from vector has no promised contents, so the list is emptied before it is filled
    // again.
    out_.clear();
    for (size_t at = 4; at + 4 <= payload.size(); at += 4) {
        const unsigned cable = payload[at] >> 4;
        const size_t n = bytesOfCodeIndex(payload[at] & 0x0F);
        cables_[cable]->feed(payload.data() + at + 1, n);
    }
    return std::move(out_);
}

} // namespace tk30
