#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvant::test {

// WAV files byte by byte, so tests can make the ones no tool writes (a short "fmt " chunk,
// chunks after "data", a format tag of their choice).
struct WavBuilder {
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    std::uint32_t fmtSize = 16;
    std::string before;  // whole chunks between "fmt " and "data"
    std::string samples; // the "data" chunk's contents
    std::string after;   // whole chunks after "data"
    bool withData = true;

    std::string bytes() const;
    void write(const std::string& path) const;
};

// One chunk: id, little-endian size, contents and the pad byte of an odd length.
std::string chunk(const std::string& id, const std::string& contents);
std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);
// Interleaved 16-bit samples as bytes.
std::string pcm16(const std::vector<std::int16_t>& samples);

} // namespace orvant::test
