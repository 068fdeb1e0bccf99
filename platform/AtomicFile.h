#pragma once

#include <string>
#include <string_view>

namespace orvant {

// Writes the whole file through a temporary file in the same folder and a rename, so readers
// see the old content or the new one, never a part. Returns 0, or the errno of the failing call.
// The temporary is ".<name>.XXXXXX.orvant-tmp", so that one left by a killed write is known.
// Without `durable` the data is not synced first: for scratch copies made again at every start.
int writeFileAtomically(const std::string& path, std::string_view data, int mode = 0644,
                        bool durable = true);

// Whether `name` (no folder) is a temporary of writeFileAtomically.
bool isAtomicTemporary(const std::string& name);

// Removes the temporaries that writes killed mid-way left in `folder` (not below it). Only
// call it where no write of ours can be under way.
void removeStaleTemporaries(const std::string& folder);

// Reads a whole file; returns 0 or the errno of the failing call.
int readWholeFile(const std::string& path, std::string& data);

} // namespace orvant
