#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvant {

// A lock-free ring of bytes between one writer thread and one reader thread (the sound
// server's callback is one of them). Sized once; nothing is allocated afterwards.
class ByteRing {
public:
    explicit ByteRing(std::size_t capacity) : bytes_(capacity) {}

    std::size_t capacity() const { return bytes_.size(); }
    std::size_t used() const {
        return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }
    std::size_t space() const { return capacity() - used(); }

    // Writer side: copies as much as fits, returns how much.
    std::size_t push(const std::uint8_t* data, std::size_t size);
    // Reader side: copies up to size bytes, returns how many.
    std::size_t pop(std::uint8_t* out, std::size_t size);
    // Only while neither side runs.
    void clear() {
        written_.store(0);
        read_.store(0);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::atomic<std::size_t> written_{0};
    std::atomic<std::size_t> read_{0};
};

} // namespace orvant
