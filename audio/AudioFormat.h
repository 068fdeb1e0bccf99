#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvant {

// The sample format record of a WAV "fmt " chunk. Samples are interleaved by frame; 8-bit
// samples are unsigned around 128, 16 and 24 bits signed little-endian.
struct AudioFormat {
    std::uint16_t formatTag = 0; // 1 = PCM
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0; // bytes per frame
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;

    static constexpr std::uint16_t kPCM = 1;
    // The record with its extra-size field, as a recording's "fmt " chunk holds it.
    static constexpr std::size_t kRecordSize = 18;
    // The shortest "fmt " chunk a file may have.
    static constexpr std::size_t kMinimumSize = 16;

    std::array<std::uint8_t, kRecordSize> toBytes() const;
    // Reads the first 16 bytes (and the extra size when there are 18); the caller checks size.
    static AudioFormat fromBytes(const std::uint8_t* data, std::size_t size);

    // Bytes of one frame by channels and bits (0 for a record of zeros).
    unsigned frameBytes() const { return bitsPerSample / 8u * channels; }

    // The fixed format of the local input: PCM, 2 channels, 44,100 Hz, 16 bits.
    static AudioFormat cdStereo();

    bool operator==(const AudioFormat&) const = default;
};

} // namespace orvant
