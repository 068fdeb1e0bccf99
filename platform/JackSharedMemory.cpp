/*
 * Finds this process's mappings of JACK's shared memory files in /proc/self/maps, then unlocks
 * them and lets their pages go, leaving the mappings themselves in place.
 */
#include "platform/JackSharedMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace orvant {

bool isJackSegment(std::string_view line, void** start, std::size_t* bytes) {
    // "start-end perms offset dev inode path"
    std::size_t path = line.find('/');
    if (path == std::string_view::npos || line.substr(path).rfind("/dev/shm/jack-", 0) != 0)
        return false;
    // Both ends are hexadecimal and the end is exclusive: "7f0000000000-7f0000010000" is 0x10000,
    // or 65,536 bytes.
    std::string range(line.substr(0, line.find(' ')));
    char* dash = nullptr;
    std::uintptr_t from = std::strtoull(range.c_str(), &dash, 16);
    if (!dash || *dash != '-')
        return false;
    std::uintptr_t to = std::strtoull(dash + 1, nullptr, 16);
    if (to <= from)
        return false;
    *start = reinterpret_cast<void*>(from);
    *bytes = to - from;
    return true;
}

std::size_t releaseJackSharedMemory(std::size_t least) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return 0;
    // Collected first and released after the list is closed, because unlocking can change the
    // mappings while they are being read.
    std::vector<std::pair<void*, std::size_t>> segments;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        void* start = nullptr;
        std::size_t bytes = 0;
        if (isJackSegment(line, &start, &bytes) && bytes >= least)
            segments.emplace_back(start, bytes);
    }
    std::fclose(maps);
    std::size_t released = 0;
    for (auto [start, bytes] : segments) {
        // Shared mappings keep their contents: a page dropped here reads back as it is.
        ::munlock(start, bytes);
        // MADV_DONTNEED fails on locked pages, hence the munlock before it. The total counts whole
        // mappings, including pages that were not resident.
        if (::madvise(start, bytes, MADV_DONTNEED) == 0)
            released += bytes;
    }
    return released;
}

} // namespace orvant
