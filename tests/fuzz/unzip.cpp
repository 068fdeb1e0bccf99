// Unzip of any archive into a folder of its own: whatever the entries say, nothing is written
// beside the destination, and nothing unpacked is a link.

#include "platform/Unzip.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// <temporary folder>/orvant-fuzz-XXXXXX/dest, removed when the process ends.
struct Scratch {
    std::string root;
    std::string destination;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/orvant-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
        root = name;
        destination = root + "/dest";
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    std::error_code ignored;
    fs::remove_all(s.destination, ignored);
    FUZZ_CHECK(fs::create_directory(s.destination));

    orvant::unzipBuffer(data, size, s.destination + "/inner");
    orvant::unpackedSize(data, size);

    for (const auto& entry : fs::directory_iterator(s.root))
        FUZZ_CHECK(entry.path().filename() == "dest");
    for (const auto& entry : fs::directory_iterator(s.destination))
        FUZZ_CHECK(entry.path().filename() == "inner");
    if (fs::exists(s.destination + "/inner"))
        for (const auto& entry : fs::recursive_directory_iterator(s.destination + "/inner"))
            FUZZ_CHECK(!entry.is_symlink());
    return 0;
}
