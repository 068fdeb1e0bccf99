#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

using Bytes = std::vector<std::uint8_t>;

// Host text is UTF-8. These keep the NUL rules of the bridge: a text ends at its first NUL,
// and bytes from outside end at their first zero byte, with invalid UTF-8 mended to U+FFFD.
std::string utf16ToUtf8(std::string_view text);
std::string utf8ToUtf16(const std::uint8_t* data, std::size_t size);
std::string utf8ToUtf16(const Bytes& bytes);
std::string utf8ToUtf16(std::string_view bytes);

// Replaces every invalid UTF-8 sequence by U+FFFD; keeps zero bytes.
std::string sanitizeUtf8(std::string_view bytes);

// Real UTF-16 forms, for the places that must order or count code units.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

std::string bytesToHex(const std::uint8_t* data, std::size_t size);
std::string bytesToHex(const Bytes& bytes);
Bytes hexToBytes(std::string_view text);

} // namespace orvant
