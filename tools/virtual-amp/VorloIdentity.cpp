/*
 * Packs the amplifier's identity into the fixed-layout discovery reply and takes the host's port
 * out of a discovery datagram; numbers in both are big-endian.
 */
#include "VorloIdentity.h"

#include <algorithm>
#include <cstring>

namespace tk30 {

namespace {

void putText(Bytes& out, size_t at, size_t size, const std::string& text) {
    // A text that fills its field has no NUL after it; a shorter one leaves the zeros already
    // there.
    std::memcpy(out.data() + at, text.data(), std::min(size, text.size()));
}

} // namespace

Bytes VorloIdentity::reply() const {
    Bytes out(kReplySize, 0);
    std::memcpy(out.data(), "VLDPv1", 6);
    out[6] = static_cast<uint8_t>(controlPort >> 8);
    out[7] = static_cast<uint8_t>(controlPort);
    for (int i = 0; i < 4; ++i) {
        out[8 + i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
    }
    out[12] = caps;
    out[13] = image;
    out[14] = status;
    putText(out, 20, 16, manufacturer);
    putText(out, 36, 8, uid);
    putText(out, 44, 8, version);
    putText(out, 52, 16, name);
    return out;
}

std::optional<uint16_t> VorloIdentity::datagramPort(const uint8_t* data, size_t length) {
    // The length is tested first, so memcmp and the port bytes stay inside the data.
    if (length != kDatagramSize || std::memcmp(data, "VLDPv1", 6) != 0) {
        return std::nullopt;
    }
    const uint16_t port = static_cast<uint16_t>(data[6] << 8 | data[7]);
    if (port == 0) {
        return std::nullopt;
    }
    return port;
}

} // namespace tk30
