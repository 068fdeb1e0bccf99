#pragma once

#include <cstddef>
#include <cstdint>

namespace orvant {

// MIDI that arrived over the link, one whole message (or a 512-byte piece of a longer system
// exclusive) per call, on the link thread. The base does nothing.
class VorloMIDIServiceDelegate {
public:
    virtual ~VorloMIDIServiceDelegate() = default;
    virtual void message(const std::uint8_t*, std::size_t, std::uint32_t /*timestamp*/,
                         unsigned /*cable*/) {}
};

} // namespace orvant
