#pragma once

#include <string>

namespace orvant {

// A folder for files that other users must not plant or replace (the instance lock and
// socket): the runtime folder when it belongs to us alone, else a folder "<name>-<uid>" of our
// own under it, else the same under the temporary folder. Empty when none can be had.
std::string privateRuntimeFolder(const std::string& name);

// Whether `path` is a folder of this user that nobody else may write to. `followLink` says
// whether a symbolic link to such a folder counts.
bool isPrivateFolder(const std::string& path, bool followLink);

} // namespace orvant
