// The Vorlo link's USB-MIDI packets: any received payload is taken apart within its buffers, and
// a message sent is received as the same message.

#include "FuzzCheck.h"
#include "net/VorloMIDIPackets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using orvant::VorloMIDIReassembler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VorloMIDIReassembler any;
    // The raw input goes in as received payload, so cable numbers, lengths and framing here are
    // whatever the bytes say.
    any.receive(data, size,
                [](const std::uint8_t*, std::size_t length, std::uint32_t, unsigned cable) {
                    FUZZ_CHECK(length > 0 && length <= VorloMIDIReassembler::kBufferSize);
                    FUZZ_CHECK(cable < 16);
                });

    if (size < 2)
        return 0;
    // The same bytes as one message to send: system exclusive or a channel message.
    unsigned cable = data[0] % 16;
    std::vector<std::uint8_t> message;
    if (data[1] & 1) {
        message.push_back(0xF0);
        // The loop stops one byte short of kMaxMessage to leave room for the closing 0xF7. Masking
        // to 7 bits keeps a data byte from passing for a status byte or an early end.
        for (std::size_t i = 2; i < size && message.size() < VorloMIDIReassembler::kMaxMessage - 1;
             ++i)
            message.push_back(data[i] & 0x7F);
        message.push_back(0xF7);
    } else {
        message.push_back(static_cast<std::uint8_t>(0x80 | (data[1] & 0x7F)));
        // System statuses fold into 0xE0 to 0xEF: a data[1] of 0x7E gives 0xFE, then 0xEE, a
        // three-byte message.
        if (message[0] >= 0xF0)
            message[0] = 0xE0 | (message[0] & 0x0F);
        std::size_t length = message[0] >= 0xC0 && message[0] <= 0xDF ? 2 : 3;
        // Input that runs out is padded with zeros, so the message is complete even when size is
        // 2.
        for (std::size_t i = 2; message.size() < length; ++i)
            message.push_back(i < size ? data[i] & 0x7F : 0);
    }
    std::vector<std::uint8_t> sent =
        orvant::vorloMIDIMessage(message.data(), message.size(), cable);
    FUZZ_CHECK(sent.size() >= 12 && sent[0] == 2);
    // Bytes 2 and 3 hold, high byte first, the length after the four-byte header: 12 bytes sent
    // means 0x00 0x08.
    FUZZ_CHECK(((sent[2] << 8) | sent[3]) == static_cast<int>(sent.size() - 4));
    std::vector<std::vector<std::uint8_t>> received;
    // A fresh reassembler, so no partial message left in the first one can mix with this one.
    VorloMIDIReassembler reassembler;
    reassembler.receive(
        sent.data() + 4, sent.size() - 4,
        [&](const std::uint8_t* bytes, std::size_t length, std::uint32_t timestamp, unsigned from) {
            FUZZ_CHECK(timestamp == 0 && from == cable);
            received.emplace_back(bytes, bytes + length);
        });
    FUZZ_CHECK(received.size() == 1 && received[0] == message);
    return 0;
}
