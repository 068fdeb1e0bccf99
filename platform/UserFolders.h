#pragma once

#include <string>

namespace orvant {

// XDG folders read from the environment on every call (GLib caches them for the process,
// which tests that switch HOME cannot use).
std::string userConfigDir();
std::string userDataDir();
std::string userRuntimeDir();

// "<data dir>/Tarvik/<app>/", created when missing; always ends with "/".
std::string dataFolder(const std::string& appName);
// "<data folder>/html/", where the content is unpacked; not created here.
std::string contentFolder(const std::string& appName);
// A sub-folder of the data folder, created when missing; ends with "/".
std::string dataSubFolder(const std::string& appName, const std::string& name);
// "<config dir>/Tarvik/<app>/", created when missing (mode 0700); ends with "/".
std::string configFolder(const std::string& appName);

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& path, int mode = 0755);

} // namespace orvant
