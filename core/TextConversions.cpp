/*
 * Converts between UTF-8, UTF-16 and hex text, replacing or zeroing malformed input where a
 * stricter converter would fail. validSequence decides what counts as UTF-8, and sanitizeUtf8
 * applies it; the mending cuts and toUtf16 go through sanitizeUtf8 first. hexToBytes turns to
 * toUtf16 only when its text is not plain ASCII.
 */
#include "core/TextConversions.h"

namespace orvant {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
std::size_t validSequence(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    std::size_t n;
    std::uint32_t min;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would pass U+10FFFF, so
    // none of them is accepted as a lead.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
    // goes from 0x2 to 0x82 to 0x20AC.
    std::uint32_t cp = c & (0x3F >> (n - 1));
    for (std::size_t k = 1; k < n; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 decodes to 0xD800,
    // a surrogate, and is refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Expects a code point up to U+10FFFF that is no surrogate and does not check it; fromUtf16
// replaces lone surrogates before calling.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any other character counts as zero, so "G1" reads as the byte 01.
    return 0;
}

} // namespace

std::string sanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = validSequence(s, i);
        if (n == 0) {
            // One mark stands for the whole broken run: E2 82 41 becomes U+FFFD and "A".
            out += "\xEF\xBF\xBD";
            ++i;
            // Skip the continuation bytes of the broken sequence, as decoders do.
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
                ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string cutAtNul(std::string_view text) {
    auto nul = text.find('\0');
    return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

std::string cutAtNulAndMend(std::string_view bytes) {
    auto nul = bytes.find('\0');
    return sanitizeUtf8(nul == std::string_view::npos ? bytes : bytes.substr(0, nul));
}

std::string cutAtNulAndMend(const std::uint8_t* data, std::size_t size) {
    return cutAtNulAndMend(std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string cutAtNulAndMend(const Bytes& bytes) {
    return cutAtNulAndMend(bytes.data(), bytes.size());
}

std::u16string toUtf16(std::string_view utf8) {
    // Once mended, every lead byte is followed by all its continuation bytes, so the loop below
    // can decode without checking bounds or validity.
    std::string clean = sanitizeUtf8(utf8);
    std::u16string out;
    out.reserve(clean.size());
    std::size_t i = 0;
    while (i < clean.size()) {
        auto c = static_cast<unsigned char>(clean[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

std::string fromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // Reverses the split in toUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
            // 0x1F600. The extra increment steps over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string bytesToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, in upper case: 0xAF becomes "AF".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return out;
}

std::string bytesToHex(const Bytes& bytes) {
    return bytesToHex(bytes.data(), bytes.size());
}

Bytes hexToBytes(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 2);
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // An odd last digit has no partner and is dropped: "abc" gives the single byte AB.
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            out.push_back(
                static_cast<std::uint8_t>(hexDigit(text[i]) << 4 | hexDigit(text[i + 1])));
        return out;
    }
    // Pairs are counted in UTF-16 code units, so a non-ASCII character is one (or two) digits.
    std::u16string units = toUtf16(text);
    // The range check comes before the narrowing cast; without it U+0141 would shrink to 0x41 and
    // pass for the digit "A".
    auto digit = [](char16_t c) { return c < 0x80 ? hexDigit(static_cast<char>(c)) : 0; };
    for (std::size_t i = 0; i + 1 < units.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(digit(units[i]) << 4 | digit(units[i + 1])));
    return out;
}

} // namespace orvant
