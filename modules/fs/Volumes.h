#pragma once

#include "core/Json.h"

#include <optional>
#include <string>

namespace orvant {

// Mounted file systems as the fs module shows them: the root first, then the mounts a file
// manager would show (removable media, user mounts), each {"mount", "volume" (label)}.
Json mountedVolumes();

// Ejects the mount that holds `path` through GIO, waiting for the outcome. Nothing on
// success, else the system's text (also when that mount cannot be ejected).
std::optional<std::string> ejectMountOf(const std::string& path);

} // namespace orvant
