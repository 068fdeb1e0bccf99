#pragma once

#include <cstddef>

namespace orvant {

// Writes every byte, going on after signals and short writes. Returns 0, or the errno of the
// write that failed (EIO when the kernel took nothing and gave no reason).
int writeAll(int fd, const void* data, std::size_t size);

} // namespace orvant
