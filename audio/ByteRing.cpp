/*
 * Passes bytes between two threads through two counters that only grow until cleared; a counter
 * modulo the capacity gives the place in the buffer, so a full ring and an empty one differ.
 */
#include "audio/ByteRing.h"

#include <algorithm>
#include <cstring>

namespace orvant {

std::size_t ByteRing::push(const std::uint8_t* data, std::size_t size) {
    const std::size_t w = written_.load(std::memory_order_relaxed);
    const std::size_t r = read_.load(std::memory_order_acquire);
    const std::size_t n = std::min(size, capacity() - (w - r));
    const std::size_t at = w % capacity();
    // With capacity 10, w 8 and 5 bytes to copy, 2 go to the end and 3 to the front.
    const std::size_t first = std::min(n, capacity() - at);
    std::memcpy(bytes_.data() + at, data, first);
    std::memcpy(bytes_.data(), data + first, n - first);
    // Stored after the copy, so a reader that sees the new count sees the bytes too.
    written_.store(w + n, std::memory_order_release);
    return n;
}

std::size_t ByteRing::pop(std::uint8_t* out, std::size_t size) {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    const std::size_t w = written_.load(std::memory_order_acquire);
    const std::size_t n = std::min(size, w - r);
    const std::size_t at = r % capacity();
    const std::size_t first = std::min(n, capacity() - at);
    std::memcpy(out, bytes_.data() + at, first);
    std::memcpy(out + first, bytes_.data(), n - first);
    read_.store(r + n, std::memory_order_release);
    return n;
}

} // namespace orvant
