#pragma once

#include <cstddef>
#include <cstdint>

namespace orvant {

// Length of the short message a status byte begins, the status included: 1 to 3. 0 for data
// bytes, for the bounds of system exclusive (F0, F7), which the parsers collect themselves,
// and for the undefined statuses (F4, F5, F9, FD), which both parsers skip. Used by the output
// and the input parser and by the network link's MIDI packets alike.
constexpr std::size_t midiMessageLength(std::uint8_t status) {
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default: // F0, F4, F5, F7, F9, FD
        return 0;
    }
}

constexpr bool isRealTime(std::uint8_t status) {
    return status >= 0xF8;
}

} // namespace orvant
