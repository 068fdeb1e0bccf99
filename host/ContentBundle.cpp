#include "host/ContentBundle.h"

#include "core/GLibHandle.h"
#include "platform/AtomicFile.h"
#include "platform/Unzip.h"
#include "platform/UserFolders.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvant {

namespace {

constexpr const char* kBundle = "/com/tarvik/orvant/ZHTML/BUNDLE";
constexpr const char* kArchiveName = "/com/tarvik/orvant/strings/1";

// A resource's bytes, empty when the executable has none of that name.
GBytesRef resource(const char* path) {
    return GBytesRef::adopt(g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

std::uint64_t freeSpace(const std::string& folder) {
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string failureText(const std::string& folder, std::uint64_t needed, std::uint64_t available,
                        const std::string& reason) {
    std::string text = "The interface of the TK-30 Editor could not be unpacked into " + folder;
    if (needed > available)
        return text + ".\n\nIt needs about " + megabytes(needed) + " there and only " +
               megabytes(available) + " are free: make " + megabytes(needed - available) +
               " more space on that disk and start the editor again.";
    return text + ":\n\n" + reason;
}

// The bundle lies in the executable's read-only data, which stays resident once read: handed
// back after the unpack, as the window never reads it again (a page read later comes back
// from the file).
void releasePages(const char* data, gsize size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

} // namespace

std::string bundleArchiveName() {
    GBytesRef name = resource(kArchiveName);
    if (!name)
        return "tmp";
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(name.get(), &size));
    std::string text(data, size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "tmp" : text.substr(0, 127);
}

bool unpackBundle(const std::string& appName, std::string* failure) {
    std::string folder = dataFolder(appName);
    std::string name = bundleArchiveName();
    std::string archive = folder + name + ".zip";
    // Any other name marks a version that is unpacked once.
    if (name != "tmp" && ::access(archive.c_str(), F_OK) == 0)
        return true;
    GBytesRef bundle = resource(kBundle);
    if (!bundle)
        return false;
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bundle.get(), &size));
    std::uint64_t needed = size + unpackedSize(data, size);
    std::uint64_t available = freeSpace(folder);
    // Unpacked from a copy beside it that takes the archive's name only once everything is
    // out, so neither a full disk nor a kill on the way leaves an archive that counts as
    // unpacked. A scratch copy, written again at every start: no need to sync it.
    std::string partial = folder + "." + name + ".zip.unpacking";
    int error = writeFileAtomically(partial, std::string_view(data, size), 0644, false);
    std::string reason = error ? archive + ": " + std::strerror(error) : std::string();
    releasePages(data, size);
    if (error == 0) {
        if (unzipFile(partial, folder, &reason)) {
            if (::rename(partial.c_str(), archive.c_str()) == 0)
                return true;
            reason = archive + ": " + std::strerror(errno);
        }
        ::unlink(partial.c_str());
    }
    if (failure)
        *failure = failureText(folder, needed, available, reason);
    return false;
}

} // namespace orvant
