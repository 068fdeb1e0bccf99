/*
 * Scales PCM samples in place and reports the highest level of the first two channels on a 16-bit
 * scale, whatever the depth. raise() merges such a level into a shared peak, and decibels() turns
 * one into dB relative to full scale.
 */
#include "audio/SampleGain.h"

#include <cmath>

namespace orvant::SampleGain {

namespace {

// Single precision would lose the low bits of a 24-bit sample in the upper bytes of an int.
std::int32_t scaled(std::int32_t sample, double volume) {
    return static_cast<std::int32_t>(static_cast<double>(sample) * volume);
}

} // namespace

// Returns the number of whole frames scaled; bytes of an incomplete last frame stay as they are.
// Nothing is clipped, so volume has to stay within 0 to 1 for results to fit the sample.
std::uint32_t apply(std::uint8_t* buffer, std::size_t bytes, const AudioFormat& format,
                    float volume, std::int32_t highest[2]) {
    highest[0] = highest[1] = 0;
    const unsigned channels = format.channels;
    const unsigned sampleBytes = format.bitsPerSample / 8u;
    // Other depths leave the buffer untouched, with both levels 0.
    if (channels == 0 || sampleBytes == 0 || sampleBytes > 3)
        return 0;
    const std::size_t frames = bytes / (sampleBytes * channels);
    const double gain = volume;
    std::uint8_t* p = buffer;
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c, p += sampleBytes) {
            std::int32_t level;
            switch (sampleBytes) {
            case 1: {
                const std::int32_t v = scaled(p[0] - 128, gain);
                p[0] = static_cast<std::uint8_t>(v + 128);
                // Brings 8 bits to the 16-bit scale: a byte of 228 at volume 0.5 is 100 scaled to
                // 50, stored as 178, with level 12800.
                level = v * 256;
                break;
            }
            case 2: {
                const auto s = static_cast<std::int16_t>(p[0] | p[1] << 8);
                const std::int32_t v = scaled(s, gain);
                p[0] = static_cast<std::uint8_t>(v);
                p[1] = static_cast<std::uint8_t>(v >> 8);
                level = static_cast<std::int16_t>(v);
                break;
            }
            default: {
                const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24);
                const std::int32_t v = scaled(s, gain);
                const auto u = static_cast<std::uint32_t>(v);
                p[0] = static_cast<std::uint8_t>(u >> 8);
                p[1] = static_cast<std::uint8_t>(u >> 16);
                p[2] = static_cast<std::uint8_t>(u >> 24);
                // The sample sits in the upper three bytes, so its top 16 bits are the level.
                level = v >> 16;
                break;
            }
            }
            // Levels start at 0, so positive samples alone raise them; channels past the second
            // are scaled but not measured.
            if (c < 2 && level > highest[c])
                highest[c] = level;
        }
    }
    return static_cast<std::uint32_t>(frames);
}

void raise(std::atomic<std::int32_t>& peak, std::int32_t value) {
    std::int32_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a value at
    // least as high.
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

float decibels(std::int32_t peak) {
    // Zero has no logarithm, so silence gets the floor directly. Otherwise 32767 gives 0 dB and
    // 16384 about -6.
    if (peak <= 0)
        return kFloor;
    const float db = 20.0f * std::log10(static_cast<float>(peak) / 32767.0f);
    return db < kFloor ? kFloor : db;
}

} // namespace orvant::SampleGain
