#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvant {

// Turns the bytes of received events into what the input delegate gets: short messages with
// their length by status, system exclusive in pieces of at most 512 bytes. Timing clock and
// active sensing are dropped here, at the source. No I/O, so tests give it bytes.
class MIDIInputParser {
public:
    static constexpr std::size_t kPieceSize = 512;
    using Sink = std::function<void(const std::uint8_t* data, std::size_t length)>;

    // A system-exclusive message not finished by the end of the bytes goes on with the next
    // feed; what was collected so far is handed on at the end of each feed.
    void feed(const std::uint8_t* data, std::size_t length, const Sink& sink);

private:
    void flush(const Sink& sink);

    bool inSysex_ = false;
    std::size_t collected_ = 0;
    std::array<std::uint8_t, kPieceSize> piece_{};
};

} // namespace orvant
