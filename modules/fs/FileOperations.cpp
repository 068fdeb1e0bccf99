#include "modules/fs/FileOperations.h"

#include "core/NativeException.h"
#include "core/TextConversions.h"
#include "platform/AtomicFile.h"
#include "platform/KnownFolders.h"
#include "platform/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace orvant::files {

namespace {

struct FolderCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so a failing close can be reported.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

[[noreturn]] void fail(int error = errno) {
    throw FileError(error);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeEvery(int fd, const char* data, std::size_t size) {
    if (int error = writeAll(fd, data, size); error != 0)
        fail(error);
}

// Renames without replacing; falls back to a hard link where the file system has no
// RENAME_NOREPLACE, and to a check before the rename where it has no links either (FAT).
// Returns 0 or the errno of the failing call.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST)
        return errno;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Mount and device of an entry, links not followed; false when it cannot be looked at.
struct Place {
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool mountRoot = false;
    bool directory = false;
};

bool placeOf(int at, const char* name, Place& place) {
    struct statx sx;
    if (::statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &sx) !=
        0)
        return false;
    place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    place.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    place.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                      (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    place.directory = S_ISDIR(sx.stx_mode);
    return true;
}

// A folder on another file system or another mount than the one the removal started on
// (a bind mount of the same disk has the same device but its own mount id).
bool crossesMount(const Place& top, const Place& here) {
    return here.mountRoot || here.device != top.device || here.mount != top.mount;
}

std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    int copy = ::dup(folder);
    if (copy < 0)
        fail();
    Folder dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        fail();
    }
    ::rewinddir(dir.get());
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    return names;
}

// An unreadable folder counts as empty; its removal then says why it failed.
void removeUnlisted(int at, const char* name, int listError) {
    if (::unlinkat(at, name, AT_REMOVEDIR) == 0)
        return;
    fail(errno == ENOTEMPTY || errno == EEXIST ? listError : errno);
}

// Walks a folder through descriptors opened without following links, so a link swapped in
// while it runs is removed, not followed. With `remove` false it only looks for mounts below.
void walkContents(int folder, const Place& top, bool remove) {
    std::vector<std::string> names = namesIn(folder);
    for (const std::string& name : names) {
        Place here;
        if (!placeOf(folder, name.c_str(), here)) {
            if (remove && errno != ENOENT)
                fail();
            continue;
        }
        if (crossesMount(top, here))
            fail(EBUSY);
        if (here.directory) {
            Descriptor child(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0) {
                int listError = errno;
                if (!remove)
                    continue;
                removeUnlisted(folder, name.c_str(), listError);
                continue;
            }
            walkContents(child.get(), top, remove);
            if (remove && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                fail();
        } else if (remove && ::unlinkat(folder, name.c_str(), 0) != 0) {
            fail();
        }
    }
}

std::string lastName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry a removal would take away, with its folder resolved and its own name kept, so a
// link is named, not followed.
std::string resolvedForRemoval(const std::string& path) {
    std::string folder = folderOf(path);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real)
        fail();
    std::string resolved = real;
    std::free(real);
    return resolved == "/" ? "/" + lastName(path) : resolved + "/" + lastName(path);
}

bool sameEntry(const std::string& a, const std::string& b) {
    struct stat x, y;
    return ::lstat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// Where writing through `path` lands: links followed one by one, so a dangling one names the
// file to create, as opening it for writing would.
std::string linkTarget(const std::string& path) {
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target;
        if (hops == 40)
            fail(ELOOP);
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            fail();
        link.resize(static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
}

bool lessByName(const Json& a, const Json& b) {
    const std::string& x = a["name"].get_ref<const std::string&>();
    const std::string& y = b["name"].get_ref<const std::string&>();
    int folded = ::strcasecmp(x.c_str(), y.c_str());
    return folded != 0 ? folded < 0 : x < y;
}

} // namespace

std::string stripTrailingSeparators(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

Json fileEntry(const std::string& path, const std::string& name) {
    struct stat st;
    // A link reports what it points to; a dangling one reports itself.
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0)
        fail();
    bool writable = ::access(path.c_str(), W_OK) == 0;
    return Json{{"name", name},
                {"size", static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size))},
                {"directory", S_ISDIR(st.st_mode)},
                {"readable", true},
                {"writable", writable},
                {"deletable", writable}};
}

Json listFolder(const std::string& folder, const std::optional<std::string>& extension) {
    std::string base = stripTrailingSeparators(folder);
    Folder dir(::opendir(base.empty() ? "/" : base.c_str()));
    if (!dir)
        fail();
    std::string pattern = extension ? "*." + *extension : std::string();
    Json entries = Json::array();
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        if (extension && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        try {
            // The page gets text: a name that is not UTF-8 is listed with U+FFFD for each
            // broken sequence, as all text from outside; the entry is looked at by its own name.
            entries.push_back(fileEntry(base + "/" + name, sanitizeUtf8(name)));
        } catch (const FileError&) {
            // Gone between the listing and the look: not part of the folder any more.
        }
    }
    std::sort(entries.begin(), entries.end(), lessByName);
    return entries;
}

bool protectedPlace(const std::string& place, const std::string& home) {
    if (place == "/")
        return true;
    if (home.empty() || place.empty() || !home.starts_with(place))
        return false;
    return home.size() == place.size() || home[place.size()] == '/';
}

namespace {

// The paths the home folder goes by: the one it is known by (it may pass through links, or no
// longer exist once it was moved away) and where it really is.
std::vector<std::string> homePlaces(const std::string& home) {
    std::vector<std::string> places;
    if (home.empty())
        return places;
    std::string known = stripTrailingSeparators(std::filesystem::path(home).lexically_normal());
    places.push_back(known.empty() ? "/" : known);
    if (char* real = ::realpath(home.c_str(), nullptr)) {
        places.emplace_back(real);
        std::free(real);
    } else {
        try {
            places.push_back(resolvedForRemoval(places.front()));
        } catch (const FileError&) {
            // Its folder is gone too: the known path is all there is.
        }
    }
    return places;
}

bool protectedForAny(const std::string& place, const std::vector<std::string>& homes) {
    return protectedPlace(place, "") || std::any_of(homes.begin(), homes.end(), [&](auto& h) {
               return protectedPlace(place, h);
           });
}

// The entry `path` names, into `resolved`, or why it names none that may be changed (an
// errno): no path, the root, or a "." or ".." name.
int resolvePlace(const std::string& path, std::string& resolved) {
    if (path.empty())
        return ENOENT;
    std::string target = stripTrailingSeparators(path);
    if (target.empty())
        return EPERM; // the root
    std::string name = lastName(target);
    // "x/." and "x/.." would empty a folder whose own removal then fails; "rm" refuses them too.
    if (name == "." || name == "..")
        return EINVAL;
    try {
        resolved = resolvedForRemoval(target);
    } catch (const FileError& e) {
        return e.code();
    }
    return 0;
}

// Why `path` names no entry that may be taken away (by a removal or as the source of a move),
// or 0; `resolved` and `top` then say where it is.
int placeRefusal(const std::string& path, const std::string& home, std::string& resolved,
                 Place& top) {
    if (int refusal = resolvePlace(path, resolved); refusal != 0)
        return refusal;
    if (!placeOf(AT_FDCWD, resolved.c_str(), top))
        return errno;
    // Also through another path to the same folder (a bind mount).
    if (protectedForAny(resolved, homePlaces(home)) || sameEntry(resolved, "/") ||
        (!home.empty() && sameEntry(resolved, home)))
        return EPERM;
    if (!top.directory)
        return 0;
    Place parent;
    if (!placeOf(AT_FDCWD, folderOf(resolved).c_str(), parent))
        return errno;
    return crossesMount(parent, top) ? EBUSY : 0;
}

} // namespace

int removalRefusal(const std::string& path, const std::string& home) {
    std::string resolved;
    Place top;
    if (int refusal = placeRefusal(path, home, resolved, top); refusal != 0 || !top.directory)
        return refusal;
    Descriptor folder(::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return 0; // unreadable: nothing below it can be removed either
    try {
        walkContents(folder.get(), top, false);
    } catch (const FileError& e) {
        return e.code();
    }
    return 0;
}

int moveRefusal(const std::string& from, const std::string& to, const std::string& home) {
    std::string resolved;
    Place top;
    if (int refusal = placeRefusal(from, home, resolved, top); refusal != 0)
        return refusal;
    if (int refusal = resolvePlace(to, resolved); refusal != 0)
        return refusal;
    // Once the home folder was moved away, its path must not get another folder.
    return protectedForAny(resolved, homePlaces(home)) ? EPERM : 0;
}

void removeTree(const std::string& path) {
    if (int refusal = removalRefusal(path, homeFolder()); refusal != 0)
        fail(refusal);
    std::string target = resolvedForRemoval(stripTrailingSeparators(path));
    Place top;
    if (!placeOf(AT_FDCWD, target.c_str(), top))
        fail();
    if (!top.directory) {
        if (::unlink(target.c_str()) != 0)
            fail();
        return;
    }
    Descriptor folder(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        removeUnlisted(AT_FDCWD, target.c_str(), errno);
        return;
    }
    walkContents(folder.get(), top, true);
    if (::rmdir(target.c_str()) != 0)
        fail();
}

void copyNoReplace(const std::string& from, const std::string& to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        fail();
    struct stat st;
    if (::fstat(source.get(), &st) != 0)
        fail();
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    struct stat existing;
    if (::lstat(to.c_str(), &existing) == 0)
        fail(EEXIST);

    std::string temp = folderOf(to) + "/." + nameOf(to) + ".copy-XXXXXX";
    Descriptor target(::mkostemp(temp.data(), O_CLOEXEC));
    if (target.get() < 0)
        fail();
    try {
        std::vector<char> buffer(128 * 1024);
        for (;;) {
            ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail();
            }
            if (n == 0)
                break;
            writeEvery(target.get(), buffer.data(), static_cast<std::size_t>(n));
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(target.get(), st.st_mode & 0777) != 0 || ::futimens(target.get(), times) != 0)
            fail();
        if (target.close() != 0)
            fail();
        if (int error = renameNoReplace(temp, to); error != 0)
            fail(error);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

void moveNoReplace(const std::string& from, const std::string& to) {
    if (int refusal = moveRefusal(from, to, homeFolder()); refusal != 0)
        fail(refusal);
    int error = renameNoReplace(from, to);
    if (error == 0)
        return;
    if (error != EXDEV)
        fail(error);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        fail();
    if (!S_ISREG(st.st_mode))
        fail(EXDEV);
    copyNoReplace(from, to);
    if (::unlink(from.c_str()) != 0)
        fail();
}

std::string readRange(const std::string& path, std::int32_t offset, std::int32_t length) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        fail();
    if (offset != 0 && ::lseek(fd.get(), offset, SEEK_SET) < 0)
        ::lseek(fd.get(), 0, SEEK_SET);
    std::size_t limit = length < 0 ? SIZE_MAX : static_cast<std::size_t>(length);
    std::string data;
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
        data.reserve(std::min<std::size_t>(limit, static_cast<std::size_t>(st.st_size)));
    char buffer[64 * 1024];
    while (data.size() < limit) {
        ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - data.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

void replaceFile(const std::string& path, std::string_view data) {
    std::string target = linkTarget(path);
    struct stat st;
    int mode = 0644;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail(EISDIR);
        mode = static_cast<int>(st.st_mode & 0777);
    }
    int error = writeFileAtomically(target, data, mode);
    if (error == 0)
        return;
    // A writable file in a folder we may not add to: write it in place, as other programs do.
    if ((error == EACCES || error == EPERM || error == EROFS) &&
        ::access(target.c_str(), W_OK) == 0) {
        Descriptor fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (fd.get() < 0)
            fail();
        writeEvery(fd.get(), data.data(), data.size());
        if (fd.close() != 0)
            fail();
        return;
    }
    fail(error);
}

void appendFile(const std::string& path, std::string_view data) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        fail();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        fail();
    // A failed append takes back what part of it got in, so the file is as it was.
    try {
        writeEvery(fd.get(), data.data(), data.size());
    } catch (const FileError& e) {
        if (S_ISREG(st.st_mode))
            (void)::ftruncate(fd.get(), st.st_size);
        fail(e.code());
    }
    if (fd.close() != 0)
        fail();
}

} // namespace orvant::files
