/*
 * Builds the system-exclusive messages of the protocol and converts addresses and hexadecimal
 * text. Callers work with linear addresses; appendAddress turns them into four 7-bit bytes on the
 * way out. Both message builders add the header, a command byte, the body, its checksum and F7 in
 * that order.
 */
#include "SysEx.h"

namespace tk30 {

// Packs four 7-bit groups without gaps, so that address arithmetic works: 00 00 01 00 becomes 128,
// directly after 00 00 00 7F, which is 127.
uint32_t toLinear(uint32_t v) {
    return ((v >> 24) & 0x7F) << 21 | ((v >> 16) & 0x7F) << 14 | ((v >> 8) & 0x7F) << 7 |
           (v & 0x7F);
}

// Linear 200 is 1 * 128 + 72 and gives 0x00000148. Bits above the 28th are lost.
uint32_t toSevenBit(uint32_t n) {
    return ((n >> 21) & 0x7F) << 24 | ((n >> 14) & 0x7F) << 16 | ((n >> 7) & 0x7F) << 8 |
           (n & 0x7F);
}

uint8_t checksum(const uint8_t* data, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += data[i];
    }
    // A sum of 130 leaves 2 and gives 126. For a remainder of 0 the subtraction gives 128, which
    // the mask turns into 0.
    return static_cast<uint8_t>((128 - sum % 128) & 0x7F);
}

Bytes header(uint8_t deviceId) {
    return {0xF0,        kManufacturerId, deviceId,    kModelId[0],
            kModelId[1], kModelId[2],     kModelId[3], kModelId[4]};
}

static void appendAddress(Bytes& out, uint32_t linear) {
    const uint32_t v = toSevenBit(linear);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
    }
}

Bytes dataSet(uint8_t deviceId, uint32_t linearAddress, const Bytes& data) {
    Bytes out = header(deviceId);
    out.push_back(kDT1);
    // Marks the first byte after the command, where the checksum's range starts.
    const size_t from = out.size();
    appendAddress(out, linearAddress);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(checksum(out.data() + from, out.size() - from));
    out.push_back(0xF7);
    return out;
}

Bytes dataRequest(uint8_t deviceId, uint32_t linearAddress, uint32_t size) {
    Bytes out = header(deviceId);
    out.push_back(kRQ1);
    const size_t from = out.size();
    appendAddress(out, linearAddress);
    // The size travels in the same four 7-bit bytes as an address.
    appendAddress(out, size);
    out.push_back(checksum(out.data() + from, out.size() - from));
    out.push_back(0xF7);
    return out;
}

Bytes identityReply(uint8_t deviceId) {
    // Bytes 3-7: general information reply, maker, the model's last byte and the count of
    // model bytes before it; then family, member and version.
    return {0xF0, 0x7E, deviceId, 0x06, 0x02, kManufacturerId, kModelId[4], 0x04, 0x00, 0x00,
            0x00, 0x01, 0x00,     0x00, 0xF7};
}

std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

static int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Empty text succeeds with no bytes. After a wrong character, out still holds the pairs before it,
// so callers must go by the result.
bool fromHex(std::string_view text, Bytes& out) {
    out.clear();
    // An even length also keeps text[i + 1] in range below.
    if (text.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digitValue(text[i]);
        const int lo = digitValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

} // namespace tk30
