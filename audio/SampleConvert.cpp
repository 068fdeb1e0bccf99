/*
 * Converts one sample at a time between packed bytes and floats, keeping no state; samples counts
 * all channels together, and depths other than 8 and 16 are handled as 24.
 */
#include "audio/SampleConvert.h"

#include <algorithm>
#include <cstring>

namespace orvant {

void SampleConvert::toFloat(const std::uint8_t* in, float* out, std::size_t samples,
                            unsigned bits) {
    for (std::size_t i = 0; i < samples; ++i) {
        switch (bits) {
        case 8:
            out[i] = (static_cast<int>(in[i]) - 128) * (1.0f / 128.0f);
            break;
        case 16: {
            std::int16_t v;
            // Copied bytewise because the buffer need not be aligned for 16-bit access.
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = v * (1.0f / 32768.0f);
            break;
        }
        default: {
            const std::uint8_t* s = in + 3 * i;
            // Placed in the upper three bytes, the sample's sign falls on the int's own: bytes 00
            // 00 40 become 0x40000000, which gives 0.5.
            const std::int32_t v =
                static_cast<std::int32_t>((std::uint32_t{s[2]} << 24) |
                                          (std::uint32_t{s[1]} << 16) | (std::uint32_t{s[0]} << 8));
            out[i] = static_cast<float>(v * (1.0 / 2147483648.0));
            break;
        }
        }
    }
}

void SampleConvert::fromFloat(const float* in, std::uint8_t* out, std::size_t samples,
                              unsigned bits) {
    for (std::size_t i = 0; i < samples; ++i) {
        switch (bits) {
        case 8: {
            // The cast drops the fraction before the clamp: 0.5 gives 63.5, then 63, stored as
            // 191.
            const long v = std::clamp(static_cast<long>(in[i] * 127.0f), -128L, 127L);
            out[i] = static_cast<std::uint8_t>(v + 128);
            break;
        }
        case 16: {
            const auto v = static_cast<std::int16_t>(
                std::clamp(static_cast<long>(in[i] * 32767.0f), -32768L, 32767L));
            std::memcpy(out + 2 * i, &v, 2);
            break;
        }
        default: {
            // Worked in double, since a float cannot hold 2147483647. The lowest byte is then
            // dropped, so 1.0 is stored as FF FF 7F.
            const double scaled = std::clamp(in[i] * 2147483647.0, -2147483648.0, 2147483647.0);
            const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled));
            std::uint8_t* d = out + 3 * i;
            d[0] = static_cast<std::uint8_t>(v >> 8);
            d[1] = static_cast<std::uint8_t>(v >> 16);
            d[2] = static_cast<std::uint8_t>(v >> 24);
            break;
        }
        }
    }
}

} // namespace orvant
