/*
 * Builds and cuts the link's frames: a four-byte header of type, index and big-endian length, then
 * the payload. The reader keeps the bytes of an unfinished frame between calls to feed(), and
 * whole frames wait in a queue until next() takes them.
 */
#include "VorloFrames.h"

#include <algorithm>

namespace tk30 {

Bytes vorloFrame(uint8_t type, uint8_t index, const Bytes& payload) {
    Bytes out(4 + payload.size());
    out[0] = type;
    out[1] = index;
    out[2] = static_cast<uint8_t>(payload.size() >> 8);
    out[3] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

void VorloFrameReader::feed(const uint8_t* data, size_t length) {
    if (broken_) {
        return;
    }
    buffer_.insert(buffer_.end(), data, data + length);
    size_t at = 0;
    while (buffer_.size() - at >= 4) {
        const size_t size = static_cast<size_t>(buffer_[at + 2]) << 8 | buffer_[at + 3];
        if (size > kVorloMaxPayload) {
            // Frames cut before the bad length stay queued and can still be taken; only the raw
            // bytes go.
            broken_ = true;
            buffer_.clear();
            return;
        }
        // The rest of this frame comes with a later feed(), so its bytes stay in the buffer.
        if (buffer_.size() - at < 4 + size) {
            break;
        }
        VorloFrame frame;
        frame.type = buffer_[at];
        frame.index = buffer_[at + 1];
        frame.payload.assign(buffer_.begin() + static_cast<long>(at) + 4,
                             buffer_.begin() + static_cast<long>(at + 4 + size));
        frames_.push_back(std::move(frame));
        at += 4 + size;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(at));
}

bool VorloFrameReader::next(VorloFrame& frame) {
    if (frames_.empty()) {
        return false;
    }
    frame = std::move(frames_.front());
    frames_.pop_front();
    return true;
}

} // namespace tk30
