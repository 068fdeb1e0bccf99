// The MIDI input parser over any received bytes, fed in pieces whose sizes come from the input.

#include "FuzzCheck.h"
#include "midi/MIDIInputParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::size_t piece = data[0] % 31 + 1;
    orvant::MIDIInputParser parser;
    auto sink = [](const std::uint8_t* bytes, std::size_t length) {
        FUZZ_CHECK(length > 0 && length <= orvant::MIDIInputParser::kPieceSize);
        // Timing clock and active sensing never come through alone.
        FUZZ_CHECK(!(length == 1 && (bytes[0] == 0xF8 || bytes[0] == 0xFE)));
    };
    for (std::size_t at = 1; at < size; at += piece) {
        std::size_t n = size - at < piece ? size - at : piece;
        parser.feed(data + at, n, sink);
    }
    return 0;
}
