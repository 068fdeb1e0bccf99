#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvant {

// The MIDI of the Vorlo control link in USB-MIDI event packets (cable × 16 + code index, then
// three MIDI bytes). No I/O, so tests give it bytes.

// One MIDI message as a whole control message of type 2 (header, time stamp 0, packets); empty
// when it is not sent at all (cable 16 or more, no bytes, more than 383 bytes).
std::vector<std::uint8_t> vorloMIDIMessage(const std::uint8_t* bytes, std::size_t length,
                                           unsigned cable);

// Turns the payload of received type-2 messages back into MIDI messages. System exclusive is
// collected per cable; one longer than a cable's 512-byte buffer is handed on in pieces of 512.
class VorloMIDIReassembler {
public:
    using Handler = std::function<void(const std::uint8_t* data, std::size_t length,
                                       std::uint32_t timestamp, unsigned cable)>;

    // `payload` is a time stamp (u32, big-endian) and then packets; a short tail is ignored.
    void receive(const std::uint8_t* payload, std::size_t length, const Handler& handler);

    static constexpr std::size_t kBufferSize = 512;
    static constexpr std::size_t kMaxMessage = 383;

private:
    struct Buffer {
        std::array<std::uint8_t, kBufferSize> bytes{};
        std::size_t fill = 0;
    };
    std::array<Buffer, 16> buffers_;
};

} // namespace orvant
