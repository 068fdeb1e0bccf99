/*
 * Sorts a MIDI byte stream into messages and hands each one to the sink as soon as it is complete.
 * State lasts between calls to feed, so a message may be cut anywhere.
 */
#include "SysExAssembler.h"

namespace tk30 {

static size_t shortLength(uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        // F2 carries two data bytes, F1 and F3 one, the other statuses that get here none.
        return status == 0xF1 || status == 0xF3 ? 2 : status == 0xF2 ? 3 : 1;
    default:
        return 3;
    }
}

void SysExAssembler::discard() {
    // With pending_ empty and inSysEx_ off, leftover data bytes and their F7 fall through feed
    // unused.
    pending_.clear();
    inSysEx_ = false;
}

void SysExAssembler::feed(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF8) {
            sink_({b});
            continue;
        }
        if (b == 0xF0) {
            pending_ = {b};
            inSysEx_ = true;
            continue;
        }
        if (inSysEx_) {
            if (b == 0xF7) {
                pending_.push_back(b);
                inSysEx_ = false;
                sink_(pending_);
                pending_.clear();
                continue;
            }
            if (!(b & 0x80)) {
                // Beyond the limit bytes are dropped, but F7 still ends the message, which then
                // has at most 4097 bytes.
                if (pending_.size() < kMaxLength) {
                    pending_.push_back(b);
                }
                continue;
            }
            // Another status byte ends an unterminated message, which is dropped.
            inSysEx_ = false;
            pending_.clear();
        }
        if (b == 0xF7) {
            pending_.clear();
            continue;
        }
        if (b & 0x80) {
            pending_ = {b};
        } else if (!pending_.empty()) {
            pending_.push_back(b);
        } else {
            continue;
        }
        if (pending_.size() >= shortLength(pending_[0])) {
            sink_(pending_);
            pending_.clear();
        }
    }
}

} // namespace tk30
