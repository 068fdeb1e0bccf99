#pragma once

#include <cstddef>
#include <cstdint>

namespace orvant {

// Interleaved PCM of 8 (unsigned), 16 or 24 bits to and from floats, as PortAudio converts
// them, so a file sounds, and a take holds, the same on every device: to float by 1/2^(n-1),
// from float by 2^(n-1)-1 truncated and clipped.
struct SampleConvert {
    static void toFloat(const std::uint8_t* in, float* out, std::size_t samples, unsigned bits);
    static void fromFloat(const float* in, std::uint8_t* out, std::size_t samples, unsigned bits);
};

} // namespace orvant
