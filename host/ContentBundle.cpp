#include "host/ContentBundle.h"

#include "platform/Unzip.h"
#include "platform/UserFolders.h"

#include <gio/gio.h>

#include <unistd.h>

namespace orvant {

namespace {

constexpr const char* kBundle = "/com/tarvik/orvant/ZHTML/BUNDLE";
constexpr const char* kArchiveName = "/com/tarvik/orvant/strings/1";

struct Resource {
    GBytes* bytes;
    explicit Resource(const char* path)
        : bytes(g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {}
    ~Resource() {
        if (bytes)
            g_bytes_unref(bytes);
    }
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
};

} // namespace

std::string bundleArchiveName() {
    Resource name(kArchiveName);
    if (!name.bytes)
        return "tmp";
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(name.bytes, &size));
    std::string text(data, size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "tmp" : text.substr(0, 127);
}

bool unpackBundle(const std::string& appName) {
    std::string folder = dataFolder(appName);
    std::string name = bundleArchiveName();
    std::string archive = folder + name + ".zip";
    // Any other name marks a version that is unpacked once.
    if (name != "tmp" && ::access(archive.c_str(), F_OK) == 0)
        return true;
    Resource bundle(kBundle);
    if (!bundle.bytes)
        return false;
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bundle.bytes, &size));
    // A scratch copy, written again at every start and unpacked at once: no need to sync it.
    if (!g_file_set_contents_full(archive.c_str(), data, static_cast<gssize>(size),
                                  G_FILE_SET_CONTENTS_NONE, 0644, nullptr))
        return false;
    if (unzipFile(archive, folder))
        return true;
    ::unlink(archive.c_str());
    return false;
}

} // namespace orvant
