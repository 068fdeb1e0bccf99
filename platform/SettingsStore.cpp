#include "platform/SettingsStore.h"

#include "core/TextConversions.h"
#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

#include <glib.h>

#include <fcntl.h>
#include <functional>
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

void load(KeyFile& kf, const std::string& path) {
    g_key_file_load_from_file(kf.file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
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
    load(kf, path);
    change(kf.file);
    gsize length = 0;
    char* data = g_key_file_to_data(kf.file, &length, nullptr);
    int error = writeFileAtomically(path, std::string_view(data, length), 0600);
    g_free(data);
    return error == 0;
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
    GError* error = nullptr;
    guint64 v = g_key_file_get_uint64(kf.file, "dword", name.c_str(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::string> SettingsStore::string(const std::string& name) const {
    KeyFile kf;
    load(kf, path_);
    char* v = g_key_file_get_string(kf.file, "sz", name.c_str(), nullptr);
    if (!v)
        return std::nullopt;
    std::string out = utf16ToUtf8(v);
    g_free(v);
    return out;
}

std::optional<std::vector<std::uint8_t>> SettingsStore::binary(const std::string& name) const {
    KeyFile kf;
    load(kf, path_);
    char* v = g_key_file_get_string(kf.file, "binary", name.c_str(), nullptr);
    if (!v)
        return std::nullopt;
    Bytes out = hexToBytes(v);
    g_free(v);
    return out;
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
    std::string text = utf16ToUtf8(value);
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
