#pragma once

#include "SysEx.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tk30 {

// One control message of the network link: type, index, and a payload below 32,768 bytes.
struct VorloFrame {
    uint8_t type = 0;
    uint8_t index = 0;
    Bytes payload;
};

inline constexpr size_t kVorloMaxPayload = 32767;

// The header (type, index, big-endian length) and the payload, as sent.
Bytes vorloFrame(uint8_t type, uint8_t index, const Bytes& payload = {});

// Cuts a byte stream into frames. A length of 32,768 or more cannot be framed again, so the
// reader stops for good and reports it.
class VorloFrameReader {
public:
    void feed(const uint8_t* data, size_t length);
    // The next whole frame; false when none is complete yet.
    bool next(VorloFrame& frame);
    bool broken() const { return broken_; }
    // Bytes of an unfinished frame.
    size_t pending() const { return buffer_.size(); }

private:
    Bytes buffer_;
    std::deque<VorloFrame> frames_;
    bool broken_ = false;
};

} // namespace tk30
