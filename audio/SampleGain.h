#pragma once

#include "audio/AudioFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvant {

// The gain and level rules both units apply to each buffer, kept free of devices so tests
// give them bytes.
namespace SampleGain {

// Level of silence and of a channel that has none.
constexpr float kFloor = -120.0f;

// Multiplies every sample of whole frames by volume in place (truncating towards zero) and
// gives, per channel 0 and 1, the highest value on the 16-bit scale (0 when none is above 0;
// mono has channel 0 only). Returns the number of frames. Formats of 8, 16 or 24 bits only.
std::uint32_t apply(std::uint8_t* buffer, std::size_t bytes, const AudioFormat& format,
                    float volume, std::int32_t highest[2]);

// Raises a stored peak to value when that is higher.
void raise(std::atomic<std::int32_t>& peak, std::int32_t value);

// 20 log10(peak / 32767), never below -120; 0 reads -120.
float decibels(std::int32_t peak);

} // namespace SampleGain

} // namespace orvant
