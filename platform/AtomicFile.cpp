/*
 * Replaces a file by filling a temporary beside it and renaming that over the target, reads files
 * whole, and clears out temporaries left by killed writes. The writer and isAtomicTemporary share
 * one name pattern, and the sweep deletes only names that isAtomicTemporary accepts, so a change
 * to the pattern must be made in both. Reads and writes report failure as an errno value, while
 * the sweep returns nothing and passes over what it cannot remove.
 */
#include "platform/AtomicFile.h"

#include "platform/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

namespace {

constexpr const char* kTemporarySuffix = ".orvant-tmp";
// Must equal the length of kTemporarySuffix, since mkstemps counts back by it to find the six X's.
constexpr std::size_t kSuffixLength = 11;

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int writeFileAtomically(const std::string& path, std::string_view data, int mode, bool durable) {
    std::string folder = folderOf(path);
    std::string name = path.substr(path.rfind('/') + 1);
    // "/etc/app.conf" gives "/etc/.app.conf.XXXXXX.orvant-tmp", and a bare "app.conf" gets no
    // folder prefix. Staying in the target's folder keeps the rename within one directory.
    std::string temp = (path.find('/') == std::string::npos ? "" : folder + "/") + "." + name +
                       ".XXXXXX" + kTemporarySuffix;
    int fd = mkstemps(temp.data(), static_cast<int>(kSuffixLength));
    if (fd < 0)
        return errno;
    // The error comes in by value, so close and unlink cannot overwrite the errno being reported.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    };
    if (int error = writeAll(fd, data.data(), data.size()); error != 0)
        return fail(error);
    // mkstemps creates the file as 0600, so the mode is set explicitly. The sync comes before the
    // rename, so the new name never reaches the disk ahead of its data.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || (durable && ::fsync(fd) != 0))
        return fail(errno);
    // This path does not go through fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return error;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return error;
    }
    // Make the rename itself durable.
    if (!durable)
        return 0;
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

bool isAtomicTemporary(const std::string& name) {
    // "." + at least one character + "." + six of mkstemp's letters + the suffix.
    std::size_t size = name.size();
    // The shortest match, ".a.XXXXXX.orvant-tmp", has 20 characters, which puts the second dot at
    // 20 - 11 - 7 = 2. Testing the size first keeps these subtractions from wrapping.
    if (size < 1 + 1 + 1 + 6 + kSuffixLength || name[0] != '.' ||
        name.compare(size - kSuffixLength, kSuffixLength, kTemporarySuffix) != 0)
        return false;
    std::size_t dot = size - kSuffixLength - 7;
    if (name[dot] != '.')
        return false;
    for (std::size_t i = dot + 1; i < dot + 7; ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

void removeStaleTemporaries(const std::string& folder) {
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    // On success the stream owns dirFd and closedir closes it; until then it still serves the
    // relative calls below.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        struct stat info;
        if (isAtomicTemporary(entry->d_name) &&
            ::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

int readWholeFile(const std::string& path, std::string& data) {
    data.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

} // namespace orvant
