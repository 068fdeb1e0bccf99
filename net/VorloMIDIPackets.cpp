#include "net/VorloMIDIPackets.h"

#include "core/MIDIMessageLength.h"

namespace orvant {

namespace {

// The code index of a message that fits one packet, or 0 when its first byte starts none.
int codeIndex(std::uint8_t status) {
    std::size_t length = midiMessageLength(status);
    if (length == 0)
        return 0;
    if (status < 0xF0)
        return status >> 4;
    if (isRealTime(status))
        return 15;
    // System common: one byte (tune request) has its own code, two and three bytes theirs.
    return length == 1 ? 5 : static_cast<int>(length);
}

// MIDI bytes of a message that fits one packet, by its status byte; 0 for anything else.
std::size_t shortLength(std::uint8_t status) {
    return midiMessageLength(status);
}

} // namespace

std::vector<std::uint8_t> vorloMIDIMessage(const std::uint8_t* bytes, std::size_t length,
                                           unsigned cable) {
    if (cable >= 16 || length < 1 || length > VorloMIDIReassembler::kMaxMessage)
        return {};
    std::vector<std::uint8_t> message = {2, 0, 0, 0, 0, 0, 0, 0};
    auto packet = [&](int code, std::size_t from, std::size_t count) {
        message.push_back(static_cast<std::uint8_t>(cable * 16 + code));
        for (std::size_t i = 0; i < 3; ++i)
            message.push_back(i < count && from + i < length ? bytes[from + i] : 0);
    };
    if (bytes[0] == 0xF0) {
        for (std::size_t at = 0; at < length; at += 3) {
            std::size_t left = length - at;
            packet(left > 3 ? 4 : static_cast<int>(4 + left), at, 3);
        }
    } else if (int code = codeIndex(bytes[0])) {
        // Only the message's own bytes: what follows a short message is not sent.
        packet(code, 0, shortLength(bytes[0]));
    }
    std::size_t payload = message.size() - 4;
    message[2] = static_cast<std::uint8_t>(payload >> 8);
    message[3] = static_cast<std::uint8_t>(payload);
    return message;
}

void VorloMIDIReassembler::receive(const std::uint8_t* payload, std::size_t length,
                                   const Handler& handler) {
    if (length < 4)
        return;
    std::uint32_t timestamp = (std::uint32_t{payload[0]} << 24) |
                              (std::uint32_t{payload[1]} << 16) | (std::uint32_t{payload[2]} << 8) |
                              payload[3];
    for (std::size_t at = 4; at + 4 <= length; at += 4) {
        const std::uint8_t* p = payload + at;
        unsigned cable = p[0] >> 4;
        if (std::size_t n = shortLength(p[1])) {
            handler(p + 1, n, timestamp, cable);
            continue;
        }
        int code = p[0] & 0x0F;
        std::size_t take = code == 4 || code == 7 ? 3 : code == 6 ? 2 : code == 5 ? 1 : 0;
        if (take == 0)
            continue;
        Buffer& buffer = buffers_[cable];
        for (std::size_t i = 0; i < take; ++i) {
            if (buffer.fill == kBufferSize) {
                // Longer than the buffer: what was collected goes on, and collecting restarts.
                handler(buffer.bytes.data(), buffer.fill, timestamp, cable);
                buffer.fill = 0;
            }
            buffer.bytes[buffer.fill++] = p[1 + i];
        }
        if (code != 4) {
            handler(buffer.bytes.data(), buffer.fill, timestamp, cable);
            buffer.fill = 0;
        }
    }
}

} // namespace orvant
