/*
 * Splits received bytes into messages in one pass. System exclusive is gathered in piece_ across
 * calls, while running status and a half-read short message last only for one feed.
 */
#include "midi/MIDIInputParser.h"

#include "core/MIDIMessageLength.h"

namespace orvant {

namespace {

// Timing clock and active sensing are dropped at the source.
bool ignored(std::uint8_t status) {
    return status == 0xF8 || status == 0xFE;
}

} // namespace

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
                    // A 600-byte message in one feed goes out as 512 bytes and then 88.
                    flush(sink);
                }
                continue;
            }
            if (b < 0xF8) {
                // Any status but real time ends the message as it stands.
                inSysex_ = false;
                // The piece goes out without an F7, and the status byte that ended it is then
                // handled below as a message of its own.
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
            // The index stays on the data byte, which the loop below reads as the first one: 90 3C
            // 40 3E 40 gives 90 3C 40 and 90 3E 40.
            status = running;
        } else {
            ++i;
        }
        // A status of length 0 is skipped before it can become the running one; a data byte under
        // it would never advance the index.
        std::size_t k = ignored(status) ? 0 : midiMessageLength(status);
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
            } else if (isRealTime(d)) {
                ++i;
                // Real time may fall between the bytes of a message, so it is passed on first and
                // the message continues.
                if (midiMessageLength(d) == 1 && !ignored(d))
                    sink(&d, 1);
            } else {
                // Another status cuts the message short: what was read is dropped, and the outer
                // loop starts again at that status.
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
