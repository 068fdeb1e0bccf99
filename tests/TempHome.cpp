/*
 * Gives a test its own home, XDG and temporary folders by changing the process environment, and
 * has small helpers for files and shell commands. The constructor saves each variable before
 * replacing it, and the destructor puts the old values back before deleting the tree. The
 * environment is shared by the whole process, so nested instances must end in reverse order.
 */
#include "TempHome.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orvant::test {

namespace {
const char* const kNames[6] = {
    "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "TMPDIR"};
}

TempHome::TempHome() {
    // Looked up before TMPDIR is replaced below. mkdtemp() writes the unique name over the X's in
    // place.
    std::string base = std::filesystem::temp_directory_path().string() + "/orvant-test-XXXXXX";
    char* made = mkdtemp(base.data());
    root_ = made ? made : base;
    const std::string values[6] = {root_ + "/home",    root_ + "/config", root_ + "/data",
                                   root_ + "/runtime", root_ + "/cache",  root_ + "/tmp"};
    for (int i = 0; i < 6; ++i) {
        if (const char* v = std::getenv(kNames[i])) {
            // Kept apart from the value, so a variable that was unset is unset again and not left
            // empty.
            had_[i] = true;
            saved_[i] = v;
        }
        std::filesystem::create_directories(values[i]);
        setenv(kNames[i], values[i].c_str(), 1);
    }
    // The XDG rules want the runtime folder open to its owner only.
    std::filesystem::permissions(values[3], std::filesystem::perms::owner_all);
}

TempHome::~TempHome() {
    for (int i = 0; i < 6; ++i) {
        if (had_[i])
            setenv(kNames[i], saved_[i].c_str(), 1);
        else
            unsetenv(kNames[i]);
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary) << text;
}

std::string shellOutput(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    int rc = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace orvant::test
