#pragma once

#include "core/Json.h"
#include "core/NativeException.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvant::files {

// File work of the fs module. Every failure throws FileError: the system's text of the call
// that failed, and its error number for callers that tell failures apart.
class FileError : public NativeException {
public:
    explicit FileError(int error) : NativeException(error), code_(error) {}
    int code() const { return code_; }

private:
    int code_;
};

// Drops the run of "/" at the end ("/" alone becomes empty).
std::string stripTrailingSeparators(std::string path);

// The file entry record: name, size (low 32 bits), directory, readable, writable, deletable.
Json fileEntry(const std::string& path, const std::string& name);

// Entries of a folder (an empty path is the root) without hidden ones ("." names), sorted
// by name; with an extension only names matching "*.<extension>", letter case ignored. Names
// that are not UTF-8 are mended (U+FFFD), so such an entry cannot be reached by its listed name.
Json listFolder(const std::string& folder, const std::optional<std::string>& extension);

// Whether no removal or move may take `place` away or put anything there: the root, the home
// folder and every folder that holds it. Both are absolute paths without "." or ".." parts
// (an empty home protects only the root); only the texts are compared, so any place may be
// asked about.
bool protectedPlace(const std::string& place, const std::string& home);

// Why removing `path` must not start (an errno), or 0. Only looks: a protected place (also
// through another path to it), a mount point, a folder with a mount below it and "." or ".."
// names are refused.
int removalRefusal(const std::string& path, const std::string& home);

// Why moving `from` to `to` must not start, or 0. Only looks: `from` is refused where a
// removal would be, but for mounts below it (they go with the folder); `to`, which need not
// exist, is refused when it is a protected place or a "." or ".." name.
int moveRefusal(const std::string& from, const std::string& to, const std::string& home);

// Deletes a file, or a folder with everything in it; stops at the first failure. A symbolic
// link is removed itself, never followed; what removalRefusal refuses is left whole.
void removeTree(const std::string& path);

// Copies a file; the target appears whole or not at all, and an existing one stays as it was.
void copyNoReplace(const std::string& from, const std::string& to);

// Renames a file or folder, or copies a file across file systems; never replaces the target,
// and refuses what moveRefusal refuses for the home folder.
void moveNoReplace(const std::string& from, const std::string& to);

// Up to `length` bytes from `offset` (everything when negative); an offset that cannot be
// reached reads from the start.
std::string readRange(const std::string& path, std::int32_t offset, std::int32_t length);

// Replaces the content atomically (through a link, the file it points to).
void replaceFile(const std::string& path, std::string_view data);
void appendFile(const std::string& path, std::string_view data);

} // namespace orvant::files
