#include "platform/RuntimeFolder.h"

#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

namespace {

// "<parent>/<name>-<uid>", made for us alone; a folder someone else made there is refused, and
// so is a parent whose owner or other users could move our folder away (only a sticky folder
// of root's or ours, such as /tmp, or one of ours alone will do).
std::string ownFolder(const std::string& parent, const std::string& name) {
    struct stat above;
    if (::stat(parent.c_str(), &above) != 0 || !S_ISDIR(above.st_mode))
        return {};
    bool sticky =
        (above.st_mode & S_ISVTX) != 0 && (above.st_uid == 0 || above.st_uid == ::geteuid());
    if (!sticky && !isPrivateFolder(parent, true))
        return {};
    std::string path = parent + "/" + name + "-" + std::to_string(::geteuid());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return {};
    return path;
}

} // namespace

bool isPrivateFolder(const std::string& path, bool followLink) {
    struct stat info;
    int status = followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return status == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string privateRuntimeFolder(const std::string& name) {
    std::string runtime = userRuntimeDir();
    makeFolders(runtime, 0700);
    if (isPrivateFolder(runtime, true))
        return runtime;
    std::string own = ownFolder(runtime, name);
    if (own.empty()) {
        const char* tmp = std::getenv("TMPDIR"); // read anew: GLib keeps the first one it saw
        own = ownFolder(tmp && tmp[0] == '/' ? tmp : "/tmp", name);
    }
    return own;
}

} // namespace orvant
