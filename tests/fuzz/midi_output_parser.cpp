// The MIDI output parser over any byte stream, fed in pieces whose sizes come from the input.

#include "FuzzCheck.h"
#include "midi/MIDIOutputParser.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Sink : orvant::MIDIMessageSink {
    void deliver(const std::uint8_t* data, std::size_t length, bool isLong) override {
        FUZZ_CHECK(length > 0);
        if (isLong) {
            FUZZ_CHECK(length <= orvant::MIDIOutputParser::kCollectionSize);
        } else {
            FUZZ_CHECK(length <= 3);
            FUZZ_CHECK(data[0] >= 0x80);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte sets the piece size, the rest is the stream.
    std::size_t piece = data[0] % 17 + 1;
    orvant::MIDIOutputParser parser;
    Sink sink;
    for (std::size_t at = 1; at < size; at += piece) {
        std::size_t n = size - at < piece ? size - at : piece;
        parser.feed(data + at, n, sink);
        FUZZ_CHECK(parser.collected() <= orvant::MIDIOutputParser::kCollectionSize);
    }
    return 0;
}
