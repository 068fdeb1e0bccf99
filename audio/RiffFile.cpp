/*
 * Walks and builds RIFF chunks over a file descriptor, whose own offset is the current position.
 * For reading, findRiff() and then findChunk() step from header to header with ascend() and stop
 * at the contents for read(). For writing, createChunk() leaves a size of 0, write() adds the
 * contents and closeChunk() fills the size in. Nested chunks must be closed from the inside out,
 * as each close takes the current position for the chunk's end.
 */
#include "audio/RiffFile.h"

#include "platform/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

namespace {

constexpr std::int64_t kLargest = 0xFFFFFFFFll + 8; // the size field is 32 bits

// Builds the value low byte first whatever the host's order, as fourCC() does, so ids read from a
// file compare directly.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

std::unique_ptr<RiffFile> RiffFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which may change errno itself. A directory can be opened for
        // reading, so it is turned away here.
        errno = EINVAL;
        return nullptr;
    }
    return std::unique_ptr<RiffFile>(new RiffFile(fd));
}

std::unique_ptr<RiffFile> RiffFile::create(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<RiffFile>(new RiffFile(fd));
}

RiffFile::~RiffFile() {
    ::close(fd_);
}

bool RiffFile::readHeader(RiffChunk& chunk) {
    std::uint8_t header[8];
    // Fewer than 8 bytes left counts as no further chunk.
    if (read(header, sizeof header) != static_cast<long>(sizeof header))
        return false;
    chunk.id = get32(header);
    chunk.size = get32(header + 4);
    chunk.formType = 0;
    chunk.start = position();
    return true;
}

bool RiffFile::findRiff(FourCC formType, RiffChunk& found) {
    if (!seek(0))
        return false;
    RiffChunk chunk;
    while (readHeader(chunk)) {
        if (chunk.id == fourCC("RIFF") && chunk.size >= 4) {
            std::uint8_t form[4];
            if (read(form, 4) != 4)
                return false;
            if (get32(form) == formType) {
                chunk.formType = formType;
                found = chunk;
                return true;
            }
        }
        // Goes by chunk.start, so the form type just read does not shift the step.
        if (!ascend(chunk))
            return false;
    }
    return false;
}

// Searches forward from the current position, which must be at a chunk header. To find a chunk
// that lies earlier, seek back first.
bool RiffFile::findChunk(FourCC id, const RiffChunk& parent, RiffChunk& found) {
    const std::int64_t end = parent.start + parent.size;
    RiffChunk chunk;
    while (position() + 8 <= end && readHeader(chunk)) {
        if (chunk.id == id) {
            found = chunk;
            return true;
        }
        if (!ascend(chunk))
            return false;
    }
    return false;
}

bool RiffFile::ascend(const RiffChunk& chunk) {
    // Odd contents are followed by a pad byte: start 44 and size 5 lead to 50. The sum is 64-bit,
    // so a size near 4 GiB does not wrap.
    return seek(chunk.start + chunk.size + (chunk.size & 1));
}

long RiffFile::read(void* buffer, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    // One system call may give less than asked, so it repeats until the buffer is full; a short
    // count therefore means the end of the file.
    while (got < size) {
        ssize_t n = ::read(fd_, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

bool RiffFile::seek(std::int64_t position) {
    return position >= 0 && ::lseek(fd_, position, SEEK_SET) == position;
}

std::int64_t RiffFile::position() const {
    return ::lseek(fd_, 0, SEEK_CUR);
}

bool RiffFile::createChunk(FourCC id, RiffChunk& made, FourCC formType) {
    std::uint8_t header[12];
    put32(header, id);
    put32(header + 4, 0);
    put32(header + 8, formType);
    const std::int64_t at = position();
    if (at < 0 || !write(header, formType ? 12 : 8))
        return false;
    made.id = id;
    made.size = 0;
    made.formType = formType;
    // The same with or without a form type, so the form type's 4 bytes count in the size.
    made.start = at + 8;
    return true;
}

bool RiffFile::write(const void* data, std::size_t size) {
    const std::int64_t at = position();
    if (at < 0)
        return false;
    // Checked before anything is written. The one byte held back leaves room for closeChunk()'s
    // pad, which does not pass through here.
    if (at + static_cast<std::int64_t>(size) > kLargest - 1) {
        errno = EFBIG;
        return false;
    }
    return writeAll(fd_, data, size) == 0;
}

bool RiffFile::truncate(std::int64_t length) {
    // ftruncate() leaves the offset alone, so without the seek later writes would go to the old
    // place.
    return length >= 0 && ::ftruncate(fd_, length) == 0 && seek(length);
}

bool RiffFile::closeChunk(RiffChunk& chunk) {
    const std::int64_t end = position();
    // A failed position() gives -1 and is caught here as well.
    if (end < chunk.start || end - chunk.start > 0xFFFFFFFFll) {
        errno = EINVAL;
        return false;
    }
    // Taken before the pad is written: 5 bytes of contents record 5 but fill 6.
    chunk.size = static_cast<std::uint32_t>(end - chunk.start);
    if (chunk.size & 1) {
        const std::uint8_t pad = 0;
        if (writeAll(fd_, &pad, 1) != 0)
            return false;
    }
    std::uint8_t field[4];
    put32(field, chunk.size);
    for (std::size_t done = 0; done < 4;) {
        // Writes into the header without moving the offset, so the next chunk can follow directly.
        ssize_t n = ::pwrite(fd_, field + done, 4 - done, chunk.start - 4 + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RiffFile::sync() {
    return ::fsync(fd_) == 0;
}

} // namespace orvant
