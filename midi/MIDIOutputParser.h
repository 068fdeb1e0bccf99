#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvant {

// Where the output parser puts each complete message.
class MIDIMessageSink {
public:
    virtual ~MIDIMessageSink() = default;
    virtual void deliver(const std::uint8_t* data, std::size_t length, bool isLong) = 0;
};

// Cuts a byte stream into MIDI messages. Running status and the system-exclusive collection
// carry over from one feed to the next; no I/O, so tests give it bytes.
class MIDIOutputParser {
public:
    static constexpr std::size_t kCollectionSize = 512;

    void feed(const std::uint8_t* data, std::size_t length, MIDIMessageSink& sink);

    // 0: idle; 1: collecting system exclusive; else the status of the current channel message.
    std::uint8_t runningStatus() const { return running_; }
    std::size_t collected() const { return collected_; }

private:
    std::uint8_t running_ = 0;
    std::size_t collected_ = 0;
    std::array<std::uint8_t, kCollectionSize> collection_{};
};

} // namespace orvant
