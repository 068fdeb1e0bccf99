#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvant {

using FourCC = std::uint32_t;

constexpr FourCC fourCC(const char (&id)[5]) {
    return static_cast<FourCC>(static_cast<unsigned char>(id[0])) |
           static_cast<FourCC>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<FourCC>(static_cast<unsigned char>(id[2])) << 16 |
           static_cast<FourCC>(static_cast<unsigned char>(id[3])) << 24;
}

// Where one chunk lies. `start` is the first byte after the 8-byte header; for "RIFF" and
// "LIST" the contents begin with the form type, which `size` includes.
struct RiffChunk {
    FourCC id = 0;
    std::uint32_t size = 0;
    FourCC formType = 0;
    std::int64_t start = 0;
};

// A RIFF file read or written one chunk at a time: chunks are found by id, and a written
// chunk's size is fixed when it is closed, with the pad byte of an odd length. All calls on one
// object come from one thread at a time. Failures leave errno set.
class RiffFile {
public:
    // For reading; others may read and write the file meanwhile.
    static std::unique_ptr<RiffFile> open(const std::string& path);
    // Creates the file anew for writing (an existing one is truncated).
    static std::unique_ptr<RiffFile> create(const std::string& path);
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // Finds the top-level "RIFF" chunk of this form type from the file's start; the position
    // is then after its form type.
    bool findRiff(FourCC formType, RiffChunk& found);
    // Finds a chunk of this id from the current position to the end of `parent`; the position
    // is then at its contents.
    bool findChunk(FourCC id, const RiffChunk& parent, RiffChunk& found);
    // Moves past a chunk and its pad byte.
    bool ascend(const RiffChunk& chunk);

    // Reads up to size bytes; -1 on error, 0 at the end of the file.
    long read(void* buffer, std::size_t size);
    bool seek(std::int64_t position);
    std::int64_t position() const;

    // Writes a chunk header with size 0 (and the form type when given).
    bool createChunk(FourCC id, RiffChunk& made, FourCC formType = 0);
    // Writes all bytes or fails; a RIFF file cannot grow past 4 GiB.
    bool write(const void* data, std::size_t size);
    // Cuts the file to this length and leaves the position at its end.
    bool truncate(std::int64_t length);
    // Fixes the chunk's size from the current position, adds the pad byte of an odd length
    // and leaves the position after it.
    bool closeChunk(RiffChunk& chunk);
    // Flushes what was written to the disk.
    bool sync();

private:
    explicit RiffFile(int fd) : fd_(fd) {}
    bool readHeader(RiffChunk& chunk);
    int fd_;
};

} // namespace orvant
