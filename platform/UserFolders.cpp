/*
 * Builds the per-user folder paths from the XDG variables, then HOME, then GLib's answer. Relative
 * values in the environment are passed over. The application folders are made on the way, but a
 * failure to make one is not reported: the path comes back all the same.
 */
#include "platform/UserFolders.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace orvant {

namespace {

// With `name` unset and HOME "/home/u", the suffix "/.config" gives "/home/u/.config".
std::string fromEnv(const char* name, const char* homeSuffix, const char* fallback) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + homeSuffix;
    return fallback ? fallback : "/tmp";
}

} // namespace

std::string userConfigDir() {
    return fromEnv("XDG_CONFIG_HOME", "/.config", g_get_user_config_dir());
}

std::string userDataDir() {
    return fromEnv("XDG_DATA_HOME", "/.local/share", g_get_user_data_dir());
}

std::string userRuntimeDir() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value && value[0] == '/')
        return value;
    return g_get_user_runtime_dir();
}

// `mode` applies only to folders made here; one that already exists keeps its own. On failure
// errno tells why.
bool makeFolders(const std::string& path, int mode) {
    return g_mkdir_with_parents(path.c_str(), mode) == 0;
}

std::string dataFolder(const std::string& appName) {
    std::string path = userDataDir() + "/Tarvik/" + appName + "/";
    makeFolders(path);
    return path;
}

std::string contentFolder(const std::string& appName) {
    return dataFolder(appName) + "html/";
}

std::string dataSubFolder(const std::string& appName, const std::string& name) {
    std::string path = dataFolder(appName) + name + "/";
    makeFolders(path);
    return path;
}

std::string configFolder(const std::string& appName) {
    std::string path = userConfigDir() + "/Tarvik/" + appName + "/";
    makeFolders(path, 0700);
    return path;
}

} // namespace orvant
