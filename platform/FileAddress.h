#pragma once

#include <string>

namespace orvant {

// Whether `uri` is a file: address of a file inside `folder`, a resolved path ending in "/".
// Fragment and query name no part of the file, so they are left out; links and ".." are
// resolved first, so neither leads out of the folder. A file not there yet is judged by its
// folder.
bool isFileAddressInside(const std::string& uri, const std::string& folder);

// `path` with its links resolved and ending in "/", or empty when it cannot be resolved.
std::string resolvedFolder(const std::string& path);

} // namespace orvant
