#include "platform/SettingsStore.h"

#include "core/GLibHandle.h"
#include "core/TextConversions.h"
#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

#include <glib.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace orvant {

namespace {

constexpr const char* kGroups[] = {"dword", "sz", "binary"};

const char* groupOf(SettingsStore::Type type) {
    switch (type) {
    case SettingsStore::Type::Dword:
        return "dword";
    case SettingsStore::Type::String:
        return "sz";
    case SettingsStore::Type::Binary:
        return "binary";
    case SettingsStore::Type::None:
        break;
    }
    return nullptr;
}

struct KeyFile {
    GKeyFile* file = g_key_file_new();
    ~KeyFile() { g_key_file_free(file); }
    KeyFile() = default;
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
};

bool parses(const std::string& text) {
    KeyFile probe;
    return g_key_file_load_from_data(probe.file, text.data(), text.size(), G_KEY_FILE_NONE,
                                     nullptr) != FALSE;
}

// What GKeyFile can take of a stored file, line by line: a byte-order mark is skipped, a
// line that is not valid UTF-8 is mended, and a line it would stop at (a stray line, a cut
// group header and the keys under it) is left out, so one bad line never costs the others.
// `damaged` tells that something was left out or mended.
std::string readable(const std::string& raw, bool& damaged) {
    damaged = false;
    std::string_view text(raw);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::string out;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
            GText valid(g_utf8_make_valid(line.data(), static_cast<gssize>(line.size())));
            line = valid.get();
            damaged = true;
        }
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            out += line + "\n";
            continue;
        }
        if (line[first] == '[') {
            inGroup = parses(line + "\n");
        } else if (!inGroup || !parses("[g]\n" + line + "\n")) {
            damaged = true;
            continue;
        }
        if (!inGroup) {
            damaged = true;
            continue;
        }
        out += line + "\n";
    }
    return out;
}

// Loads the store; tells whether the file on disk held more than what could be read.
bool load(KeyFile& kf, const std::string& path) {
    std::string raw;
    if (int error = readWholeFile(path, raw); error != 0)
        return error != ENOENT; // a store that is there but cannot be read is not written over
    bool damaged = false;
    std::string text = readable(raw, damaged);
    g_key_file_load_from_data(kf.file, text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    return damaged;
}

// An exclusive flock on a side file for the read-modify-write of one change.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

bool modify(const std::string& path, const std::string& lockPath,
            const std::function<void(GKeyFile*)>& change) {
    FileLock lock(lockPath);
    KeyFile kf;
    if (load(kf, path)) {
        // What could not be read stays beside the store before the store is written over.
        std::string raw;
        if (readWholeFile(path, raw) != 0 || writeFileAtomically(path + ".bad", raw, 0600) != 0)
            return false;
    }
    change(kf.file);
    gsize length = 0;
    GText data(g_key_file_to_data(kf.file, &length, nullptr));
    return writeFileAtomically(path, std::string_view(data.get(), length), 0600) == 0;
}

void removeEverywhere(GKeyFile* file, const std::string& name) {
    for (const char* group : kGroups)
        g_key_file_remove_key(file, group, name.c_str(), nullptr);
}

} // namespace

SettingsStore::SettingsStore(const std::string& appName) {
    std::string folder = configFolder(appName);
    path_ = folder + "registry.ini";
    lockPath_ = folder + ".registry.lock";
}

SettingsStore::Type SettingsStore::typeOf(const std::string& name) const {
    KeyFile kf;
    load(kf, path_);
    for (Type t : {Type::Dword, Type::String, Type::Binary})
        if (g_key_file_has_key(kf.file, groupOf(t), name.c_str(), nullptr))
            return t;
    return Type::None;
}

std::optional<std::uint32_t> SettingsStore::dword(const std::string& name) const {
    KeyFile kf;
    load(kf, path_);
    GErrorHandle error;
    guint64 v = g_key_file_get_uint64(kf.file, "dword", name.c_str(), error.out());
    if (error)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::string> SettingsStore::string(const std::string& name) const {
    KeyFile kf;
    load(kf, path_);
    GText v(g_key_file_get_string(kf.file, "sz", name.c_str(), nullptr));
    if (!v)
        return std::nullopt;
    return cutAtNul(v.get());
}

std::optional<std::vector<std::uint8_t>> SettingsStore::binary(const std::string& name) const {
    KeyFile kf;
    load(kf, path_);
    GText v(g_key_file_get_string(kf.file, "binary", name.c_str(), nullptr));
    if (!v)
        return std::nullopt;
    return hexToBytes(v.get());
}

bool SettingsStore::setDword(const std::string& name, std::uint32_t value) {
    return setDwords({{name, value}});
}

bool SettingsStore::setDwords(const std::vector<std::pair<std::string, std::uint32_t>>& values) {
    return modify(path_, lockPath_, [&](GKeyFile* file) {
        for (const auto& [name, value] : values) {
            removeEverywhere(file, name);
            g_key_file_set_uint64(file, "dword", name.c_str(), value);
        }
    });
}

bool SettingsStore::setString(const std::string& name, const std::string& value) {
    std::string text = cutAtNul(value);
    return modify(path_, lockPath_, [&](GKeyFile* file) {
        removeEverywhere(file, name);
        g_key_file_set_string(file, "sz", name.c_str(), text.c_str());
    });
}

bool SettingsStore::setBinary(const std::string& name, const std::vector<std::uint8_t>& value) {
    std::string hex = bytesToHex(value);
    return modify(path_, lockPath_, [&](GKeyFile* file) {
        removeEverywhere(file, name);
        g_key_file_set_string(file, "binary", name.c_str(), hex.c_str());
    });
}

} // namespace orvant
