#pragma once

#include <cstddef>
#include <cstdint>

namespace tk30 {

// The amplifier's MIDI input as a device has it: bytes move on at the rate of a MIDI cable
// (31,250 baud, 3,125 bytes a second) out of a small receive buffer. A message that arrives
// while the buffer cannot hold it is lost whole, as a device drops a message it could not take
// in full. No I/O, so tests give it sizes and times.
class MidiInputModel {
public:
    static constexpr uint32_t kBytesPerSecond = 3125;
    static constexpr size_t kDefaultCapacity = 256;

    // A capacity of 0 takes everything at any rate.
    explicit MidiInputModel(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // One piece of received bytes at a time in microseconds (any monotonic clock); false
    // when it did not fit and is dropped.
    bool accept(size_t bytes, uint64_t atUs);

    size_t capacity() const { return capacity_; }
    long dropped() const { return dropped_; }
    long droppedBytes() const { return droppedBytes_; }
    // The most the buffer has held, in bytes.
    size_t peak() const { return peak_; }

private:
    size_t capacity_;
    double level_ = 0;
    uint64_t lastUs_ = 0;
    bool started_ = false;
    long dropped_ = 0;
    long droppedBytes_ = 0;
    size_t peak_ = 0;
};

} // namespace tk30
