#pragma once

#include <optional>
#include <string>

namespace orvant {

// The user's XDG folders from "$XDG_CONFIG_HOME/user-dirs.dirs", read on every call (GLib
// caches them for the process). `key` is DOCUMENTS, MUSIC, VIDEOS, PICTURES, DOWNLOAD, ...
// Nothing when the file does not name that folder.
std::optional<std::string> userSpecialFolder(const std::string& key);

// $HOME, else the passwd entry's folder.
std::string homeFolder();
// $TMPDIR when it is an absolute path, else /tmp.
std::string temporaryFolder();

} // namespace orvant
