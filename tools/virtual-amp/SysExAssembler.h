#pragma once

#include "SysEx.h"

#include <functional>

namespace tk30 {

// Collects incoming MIDI bytes into whole messages: system exclusive from F0 to F7 across any
// number of pieces, and short messages. Real-time bytes (F8 to FF) pass alone and do not
// interrupt a system-exclusive message.
class SysExAssembler {
public:
    using Sink = std::function<void(const Bytes&)>;
    explicit SysExAssembler(Sink sink) : sink_(std::move(sink)) {}

    void feed(const uint8_t* data, size_t length);
    void feed(const Bytes& data) { feed(data.data(), data.size()); }
    // Some bytes were lost: the message being collected is dropped, and what follows of it
    // is ignored up to the next status byte.
    void discard();

    static constexpr size_t kMaxLength = 4096;

private:
    Sink sink_;
    Bytes pending_;
    bool inSysEx_ = false;
};

} // namespace tk30
