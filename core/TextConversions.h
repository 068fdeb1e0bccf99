#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

using Bytes = std::vector<std::uint8_t>;

// Host text is UTF-8 throughout, so of the bridge's text conversions only their NUL rules are
// left. A text ends at its first NUL.
std::string cutAtNul(std::string_view text);
// Bytes from outside end at their first zero byte, and invalid UTF-8 is mended to U+FFFD.
std::string cutAtNulAndMend(const std::uint8_t* data, std::size_t size);
std::string cutAtNulAndMend(const Bytes& bytes);
std::string cutAtNulAndMend(std::string_view bytes);

// Replaces every invalid UTF-8 sequence by U+FFFD; keeps zero bytes.
std::string sanitizeUtf8(std::string_view bytes);

// Real UTF-16 forms, for the places that must order or count code units.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

std::string bytesToHex(const std::uint8_t* data, std::size_t size);
std::string bytesToHex(const Bytes& bytes);
Bytes hexToBytes(std::string_view text);

} // namespace orvant
