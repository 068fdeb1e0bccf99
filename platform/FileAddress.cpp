/*
 * Judges by resolved paths whether a file: address lies in a folder. resolvedFolder yields the
 * form that isFileAddressInside expects, absolute and ending in "/", and its empty result for a
 * failure is refused there, so nothing counts as inside.
 */
#include "platform/FileAddress.h"

#include "core/GLibHandle.h"

#include <glib.h>

#include <climits>
#include <cstdlib>

namespace orvant {

namespace {

bool resolve(const std::string& path, std::string& out) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf))
        return false;
    out = buf;
    return true;
}

} // namespace

std::string resolvedFolder(const std::string& path) {
    std::string folder;
    if (path.empty() || !resolve(path, folder))
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool isFileAddressInside(const std::string& uri, const std::string& folder) {
    // The minimum of two characters also refuses "/", which would otherwise contain every path.
    if (folder.size() < 2 || folder.front() != '/' || folder.back() != '/')
        return false;
    if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) != 0)
        return false;
    std::string bare = uri.substr(0, uri.find_first_of("?#"));
    GText host;
    GText file(g_filename_from_uri(bare.c_str(), host.out(), nullptr));
    bool local = !host || g_ascii_strcasecmp(host.get(), "localhost") == 0;
    if (!file)
        return false;
    std::string path = file.get();
    if (!local)
        return false;

    std::string real;
    if (!resolve(path, real)) {
        std::size_t slash = path.rfind('/');
        std::string name = path.substr(slash + 1);
        // The last name is appended unresolved, so it must not be one that steps to another
        // folder.
        if (name.empty() || name == "." || name == ".." ||
            !resolve(slash == 0 ? "/" : path.substr(0, slash), real))
            return false;
        real += (real.back() == '/' ? "" : "/") + name;
    }
    // The folder's closing "/" keeps "/data/ab" from matching "/data/a/".
    return real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0;
}

} // namespace orvant
