#include "midi/MIDIInputParser.h"

namespace orvant {

std::size_t inputMessageLength(std::uint8_t status) {
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFF:
        return 1;
    default: // F0, F4, F5, F7, F8, F9, FD, FE
        return 0;
    }
}

void MIDIInputParser::flush(const Sink& sink) {
    if (collected_ > 0)
        sink(piece_.data(), collected_);
    collected_ = 0;
}

void MIDIInputParser::feed(const std::uint8_t* data, std::size_t length, const Sink& sink) {
    std::uint8_t running = 0;
    std::size_t i = 0;
    while (i < length) {
        std::uint8_t b = data[i];
        if (inSysex_) {
            if (b < 0x80 || b == 0xF7) {
                piece_[collected_++] = b;
                ++i;
                if (b == 0xF7) {
                    inSysex_ = false;
                    flush(sink);
                } else if (collected_ == kPieceSize) {
                    flush(sink);
                }
                continue;
            }
            if (b < 0xF8) {
                // Any status but real time ends the message as it stands.
                inSysex_ = false;
                flush(sink);
            }
        }
        if (b == 0xF0) {
            inSysex_ = true;
            collected_ = 0;
            piece_[collected_++] = b;
            ++i;
            running = 0;
            continue;
        }

        std::uint8_t status = b;
        if (b < 0x80) {
            if (running == 0) {
                ++i; // no status to give it meaning
                continue;
            }
            status = running;
        } else {
            ++i;
        }
        std::size_t k = inputMessageLength(status);
        if (k == 0)
            continue;
        if (status < 0xF0)
            running = status;
        else if (status < 0xF8)
            running = 0;

        std::uint8_t message[3] = {status, 0, 0};
        std::size_t have = 1;
        while (have < k && i < length) {
            std::uint8_t d = data[i];
            if (d < 0x80) {
                message[have++] = d;
                ++i;
            } else if (d >= 0xF8) {
                ++i;
                if (inputMessageLength(d) == 1)
                    sink(&d, 1);
            } else {
                break;
            }
        }
        if (have == k)
            sink(message, k);
    }
    if (inSysex_)
        flush(sink);
}

} // namespace orvant
