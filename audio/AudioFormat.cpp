/*
 * Converts the format record to and from the little-endian bytes of a "fmt " chunk. Each field is
 * moved byte by byte at a fixed offset, so neither the host's byte order nor struct padding can
 * change the stored layout.
 */
#include "audio/AudioFormat.h"

namespace orvant {

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t get32(const std::uint8_t* p) {
    // The high half is widened before the shift; as a plain int, 0x8000 or more would run into the
    // sign bit.
    return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}

} // namespace

std::array<std::uint8_t, AudioFormat::kRecordSize> AudioFormat::toBytes() const {
    std::array<std::uint8_t, kRecordSize> out{};
    put16(&out[0], formatTag);
    put16(&out[2], channels);
    put32(&out[4], samplesPerSec);
    put32(&out[8], avgBytesPerSec);
    put16(&out[12], blockAlign);
    put16(&out[14], bitsPerSample);
    put16(&out[16], extraSize);
    return out;
}

AudioFormat AudioFormat::fromBytes(const std::uint8_t* data, std::size_t size) {
    AudioFormat f;
    // Too short a block gives the record of zeros, whose frameBytes() is 0.
    if (size < kMinimumSize)
        return f;
    f.formatTag = get16(data);
    f.channels = get16(data + 2);
    f.samplesPerSec = get32(data + 4);
    f.avgBytesPerSec = get32(data + 8);
    f.blockAlign = get16(data + 12);
    f.bitsPerSample = get16(data + 14);
    if (size >= kRecordSize)
        f.extraSize = get16(data + 16);
    return f;
}

AudioFormat AudioFormat::cdStereo() {
    // 2 channels of 2 bytes make 4-byte frames, and 44,100 of them make 176,400 bytes a second.
    return AudioFormat{kPCM, 2, 44100, 176400, 4, 16, 0};
}

} // namespace orvant
