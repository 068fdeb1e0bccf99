#pragma once

#include <string>
#include <string_view>

namespace orvant {

// Writes the whole file through a temporary file in the same folder and a rename, so readers
// see the old content or the new one, never a part. Returns 0, or the errno of the failing call.
int writeFileAtomically(const std::string& path, std::string_view data, int mode = 0644);

// Reads a whole file; returns 0 or the errno of the failing call.
int readWholeFile(const std::string& path, std::string& data);

} // namespace orvant
