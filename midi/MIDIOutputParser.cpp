#include "midi/MIDIOutputParser.h"

#include "core/MIDIMessageLength.h"

namespace orvant {

namespace {

constexpr std::uint8_t kCollecting = 1;

} // namespace

void MIDIOutputParser::feed(const std::uint8_t* data, std::size_t length, MIDIMessageSink& sink) {
    if (!data)
        return;
    std::size_t i = 0;
    while (i < length) {
        std::uint8_t b = data[i];
        std::uint8_t status;
        if (b >= 0x80) {
            status = b;
            ++i;
        } else {
            status = running_;
        }

        if (status < 0x80) {
            // A data byte: part of a collection, or dropped.
            ++i;
            if (running_ == kCollecting && collected_ < kCollectionSize - 1)
                collection_[collected_++] = b;
            continue;
        }

        if (status == 0xF0) {
            running_ = kCollecting;
            collection_[0] = 0xF0;
            collected_ = 1;
            continue;
        }
        if (status == 0xF7) {
            running_ = 0;
            if (collected_ >= 1) {
                collection_[collected_++] = 0xF7;
                sink.deliver(collection_.data(), collected_, true);
                collected_ = 0;
            }
            continue;
        }

        std::size_t k = midiMessageLength(status);
        if (k == 0)
            continue;
        if (status < 0xF0)
            running_ = status;

        // The data bytes follow; a real-time byte among them goes out at once, any other
        // status byte abandons this message, and the end of the bytes drops it.
        std::uint8_t message[3] = {status, 0, 0};
        std::size_t have = 1;
        while (have < k && i < length) {
            std::uint8_t d = data[i];
            if (d < 0x80) {
                message[have++] = d;
                ++i;
            } else if (isRealTime(d)) {
                ++i;
                if (midiMessageLength(d) == 1)
                    sink.deliver(&d, 1, false);
            } else {
                break;
            }
        }
        if (have == k)
            sink.deliver(message, k, false);
    }
}

} // namespace orvant
