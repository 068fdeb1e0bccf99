// The simulator's system-exclusive assembler over any byte stream, in pieces, with a lost-byte
// notice where the input asks for one.

#include "FuzzCheck.h"
#include "SysExAssembler.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::size_t piece = data[0] % 23 + 1;
    std::uint8_t discardAfter = data[1];
    tk30::SysExAssembler assembler([](const tk30::Bytes& message) {
        FUZZ_CHECK(!message.empty());
        FUZZ_CHECK(message.size() <= tk30::SysExAssembler::kMaxLength);
        if (message.front() == 0xF0)
            FUZZ_CHECK(message.size() >= 2 && message.back() == 0xF7);
        else
            FUZZ_CHECK(message.front() >= 0x80 && message.size() <= 3);
    });
    std::size_t pieces = 0;
    for (std::size_t at = 2; at < size; at += piece) {
        std::size_t n = size - at < piece ? size - at : piece;
        assembler.feed(data + at, n);
        if (discardAfter != 0 && ++pieces % discardAfter == 0)
            assembler.discard();
    }
    return 0;
}
