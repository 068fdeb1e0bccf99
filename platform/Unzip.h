#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvant {

// Unpacks every entry of a zip into `destination` (created when missing), replacing existing
// files. Refuses, before writing anything, an archive with an absolute entry name, a ".." part,
// or a symbolic link entry. Returns true on success; on failure `error` gets a readable text.
bool unzipFile(const std::string& archive, const std::string& destination,
               std::string* error = nullptr);
bool unzipBuffer(const void* data, std::size_t size, const std::string& destination,
                 std::string* error = nullptr);

// The size of all entries of a zip once unpacked; 0 when it cannot be read.
std::uint64_t unpackedSize(const void* data, std::size_t size);

} // namespace orvant
