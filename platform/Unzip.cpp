/*
 * Unpacks zip archives with libzip, from a file or from memory, below one destination folder. Both
 * ways in open the archive and hand it to one routine, which checks the names and types of all
 * entries first and only then writes, in archive order. Each entry's folders are opened one by one
 * from the handle of the folder above, and its data goes to a temporary file that is renamed into
 * place. A failure stops the run with a text in `error`; entries already unpacked stay.
 */
#include "platform/Unzip.h"

#include "platform/UserFolders.h"

#include <glib.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvant {

namespace {

// zip_discard closes the archive without writing anything back, and frees the source it was opened
// from.
struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

// Always answers false, so a caller can set the text and return in one statement; `error` may be
// null.
bool fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Archives made on Windows may use "\" between parts; both count when looking for "..".
bool isSafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    // A second character ":" marks a drive prefix, as in "C:file".
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        // Whole parts are compared: "a/../b" is refused, while "a..b" passes.
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Archives made on Unix keep the file mode in the upper 16 bits of the attributes: 0xA1FF0000
// gives 0120777, whose type bits are S_IFLNK. An entry whose attributes cannot be read does not
// count as a link.
bool isSymbolicLink(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Of the stored mode only the owner's execute bit matters: 0775 gives 0755 and 0600 gives 0644.
// Set-user-ID and similar bits are never carried over.
mode_t fileMode(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0100) != 0)
        return 0755;
    return 0644;
}

// A folder handle that closes itself.
class Folder {
public:
    explicit Folder(int fd = -1) : fd_(fd) {}
    ~Folder() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The source is left with -1, so the descriptor is closed once.
    Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // The old descriptor goes to `other`, whose destructor closes it.
    Folder& operator=(Folder&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Empty and "." parts are dropped, so "a//./b/" gives "a" and "b".
std::vector<std::string> partsOf(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Opens (making it when missing) one folder below `parent` without following a link that
// already stands there: a link in the destination would carry the entry outside it.
bool enterFolder(const Folder& parent, const std::string& name, const std::string& shown,
                 Folder& out, std::string* error) {
    // EEXIST is no failure yet: the open below finds out whether a real folder stands there.
    if (::mkdirat(parent.fd(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return fail(error, "cannot create " + shown + ": " + std::strerror(errno));
    int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return fail(error, "not a folder (a link or a file) in the destination: " + shown);
        return fail(error, "cannot open " + shown + ": " + std::strerror(errno));
    }
    out = Folder(fd);
    return true;
}

// A new file of ours beside the target, recognisable by its name.
int createTemporary(const Folder& folder, const std::string& leaf, std::string& temp) {
    // O_EXCL never opens a file that already exists, so a taken name leads to another random
    // number. Any other error returns at once, with errno left for the caller's message.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = leaf + ".unzip-" + std::to_string(::getpid()) + "-" + std::to_string(g_random_int());
        int fd = ::openat(folder.fd(), temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes one entry beside its target and renames it into place, so an existing file (or a
// link standing where the file goes) is replaced rather than written through.
bool extractEntry(zip_t* za, zip_uint64_t index, const Folder& folder, const std::string& leaf,
                  const std::string& target, std::string* error) {
    EntryFile entry(zip_fopen_index(za, index, 0));
    if (!entry)
        return fail(error, "cannot read " + target + ": " + zip_strerror(za));
    std::string temp;
    int fd = createTemporary(folder, leaf, temp);
    if (fd < 0)
        return fail(error, "cannot create " + target + ": " + std::strerror(errno));
    // The text is built before this runs, so closing and unlinking cannot change the errno it
    // reports. `fd` is captured by reference and is -1 once closed, which prevents a second close.
    auto abandon = [&](std::string text) {
        if (fd >= 0)
            ::close(fd);
        ::unlinkat(folder.fd(), temp.c_str(), 0);
        return fail(error, std::move(text));
    };
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n < 0)
            return abandon("cannot read " + target + ": " + zip_file_strerror(entry.get()));
        if (n == 0)
            break;
        std::size_t done = 0;
        // write() may take only part of the block; the rest follows from `done`.
        while (done < static_cast<std::size_t>(n)) {
            ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return abandon("cannot write " + target + ": " + std::strerror(errno));
            }
            done += static_cast<std::size_t>(w);
        }
    }
    // The mode is set before the rename, so the file never stands under its final name with the
    // temporary 0600.
    if (::fchmod(fd, fileMode(za, index)) != 0)
        return abandon("cannot write " + target + ": " + std::strerror(errno));
    // close() can report a write error that was held back, so it must succeed before the old file
    // is replaced.
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return abandon("cannot write " + target + ": " + std::strerror(errno));
    // Both names are in the same folder, so the rename stays on one file system and swaps the file
    // in one step.
    if (::renameat(folder.fd(), temp.c_str(), folder.fd(), leaf.c_str()) != 0)
        return abandon("cannot replace " + target + ": " + std::strerror(errno));
    return true;
}

bool unpack(zip_t* za, const std::string& destination, std::string* error) {
    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        return fail(error, zip_strerror(za));
    // The second pass works from these copies, the very names that were checked.
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name)
            return fail(error, zip_strerror(za));
        if (!isSafeName(name))
            return fail(error, std::string("unsafe entry name in archive: ") + name);
        if (isSymbolicLink(za, static_cast<zip_uint64_t>(i)))
            return fail(error, std::string("symbolic link entry in archive: ") + name);
        names.emplace_back(name);
    }

    std::string root = destination;
    // "/a/b//" becomes "/a/b", while "/" stays as it is.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (!makeFolders(root))
        return fail(error, "cannot create " + root + ": " + std::strerror(errno));
    // The destination itself is the caller's choice; everything below it is walked link-free.
    Folder top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.fd() < 0)
        return fail(error, "cannot open " + root + ": " + std::strerror(errno));

    for (zip_int64_t i = 0; i < count; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        std::vector<std::string> parts = partsOf(name);
        // back() needs a name that is not empty, which isSafeName has made sure of.
        bool isFolder = name.back() == '/' || name.back() == '\\';
        // "./" stands for the destination itself and needs no work; a file entry such as "." has
        // no name to write to.
        if (parts.empty()) {
            if (isFolder)
                continue;
            return fail(error, "entry without a name in archive: " + name);
        }
        // "a/b/c.txt" has two folders and the leaf "c.txt"; in "a/b/" both parts are folders.
        std::size_t folders = isFolder ? parts.size() : parts.size() - 1;
        std::string shown = root;
        Folder here;
        const Folder* at = &top;
        for (std::size_t k = 0; k < folders; ++k) {
            shown += "/" + parts[k];
            Folder next;
            if (!enterFolder(*at, parts[k], shown, next, error))
                return false;
            // After the swap `next` holds the parent's descriptor and closes it at the end of this
            // round, so a deep path keeps few descriptors open. `at` can point to `here`
            // throughout, as only its content changes.
            here = std::move(next);
            at = &here;
        }
        if (isFolder)
            continue;
        if (!extractEntry(za, static_cast<zip_uint64_t>(i), *at, parts.back(), root + "/" + name,
                          error))
            return false;
    }
    return true;
}

std::string zipErrorText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // The text belongs to `e`, so it is copied before zip_error_fini frees it.
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

} // namespace

bool unzipFile(const std::string& archive, const std::string& destination, std::string* error) {
    int code = 0;
    // libzip opens a zero-length file as an empty archive; it is not one.
    struct stat st;
    if (::stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        return fail(error, "cannot open " + archive + ": " + zipErrorText(ZIP_ER_NOZIP));
    Archive za(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (!za)
        return fail(error, "cannot open " + archive + ": " + zipErrorText(code));
    return unpack(za.get(), destination, error);
}

bool unzipBuffer(const void* data, std::size_t size, const std::string& destination,
                 std::string* error) {
    if (size == 0)
        return fail(error, "cannot open archive: " + zipErrorText(ZIP_ER_NOZIP));
    zip_error_t e;
    zip_error_init(&e);
    // The 0 tells libzip not to free `data`. It reads from the caller's memory, which must stay
    // valid until this function returns.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &e);
    if (!source) {
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(error, "cannot read archive: " + text);
    }
    Archive za(zip_open_from_source(source, ZIP_RDONLY, &e));
    // A failed open leaves the source with us to free; after a successful one the archive owns it.
    if (!za) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(error, "cannot open archive: " + text);
    }
    zip_error_fini(&e);
    return unpack(za.get(), destination, error);
}

// Adds up the sizes recorded in the archive without unpacking anything. Entries with no known size
// are left out, and an empty archive gives 0 just like an unreadable one.
std::uint64_t unpackedSize(const void* data, std::size_t size) {
    if (size == 0)
        return 0;
    zip_source_t* source = zip_source_buffer_create(data, size, 0, nullptr);
    if (!source)
        return 0;
    Archive za(zip_open_from_source(source, ZIP_RDONLY, nullptr));
    if (!za) {
        zip_source_free(source);
        return 0;
    }
    std::uint64_t total = 0;
    zip_int64_t count = zip_get_num_entries(za.get(), 0);
    // A count of -1 skips the loop and leaves the total at 0.
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
            (st.valid & ZIP_STAT_SIZE))
            total += st.size;
    }
    return total;
}

} // namespace orvant
