// The settings store reading any registry.ini: a save after it never loses a value that could
// be read before it.

#include "FuzzCheck.h"
#include "platform/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using orvant::SettingsStore;

namespace {

// XDG_CONFIG_HOME in a temporary folder of our own, removed when the process ends.
struct Scratch {
    std::string root;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR counts only as an absolute path; unset, empty or relative, it gives way to /tmp.
        std::string name = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/orvant-fuzz-XXXXXX";
        // mkdtemp replaces the X's inside `name` itself, so `root` can be taken only afterwards.
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
        root = name;
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    ~Scratch() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// One value seen through every accessor, so a change of type shows as well as a change of content.
struct Reading {
    SettingsStore::Type type;
    std::optional<std::uint32_t> dword;
    std::optional<std::string> string;
    std::optional<std::vector<std::uint8_t>> binary;
    bool operator==(const Reading&) const = default;
};

Reading read(const SettingsStore& store, const std::string& name) {
    return {store.typeOf(name), store.dword(name), store.string(name), store.binary(name)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made at the first input and shared by the later ones; it has to set the environment before a
    // store asks for its path.
    static Scratch scratch;
    SettingsStore store("fuzz");
    fs::create_directories(fs::path(store.path()).parent_path());
    {
        // Truncation drops the previous input, and the closing brace flushes the file before the
        // first read.
        std::ofstream out(store.path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Every "name=" of the input may name a value.
    std::set<std::string> names;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // The first '=' splits the line: "a=b=c" names "a", and "=x" names nothing.
        std::size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            names.insert(line.substr(0, eq));
        // A last line without a newline ends at text.size(), so this steps past it and stops the
        // loop.
        start = end + 1;
    }
    std::vector<std::pair<std::string, Reading>> before;
    for (const auto& name : names)
        before.emplace_back(name, read(store, name));

    // This save is what could damage the other values, so all readings are taken before it. The
    // input may hold "fuzz-saved" too, and that name is left out below because its value changes
    // on purpose.
    store.setDword("fuzz-saved", 7);
    FUZZ_CHECK(store.dword("fuzz-saved") == std::optional<std::uint32_t>(7));
    for (const auto& [name, reading] : before)
        if (name != "fuzz-saved")
            FUZZ_CHECK(read(store, name) == reading);
    return 0;
}
