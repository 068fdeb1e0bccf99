#pragma once

#include <cstddef>
#include <string_view>

namespace orvant {

// The JACK client library locks the server's whole shared port table into every client that
// opens (about 100 MiB with the default port count), though a client only ever reads and
// writes its own ports' buffers and those joined to them. This unlocks those segments in this
// process and drops them from its page tables: the pages come back one at a time as they are
// used, from the server's memory, which keeps them (and locks them when it runs real-time).
// Answers the bytes given back. Segments below `least` (the small control blocks) stay.
std::size_t releaseJackSharedMemory(std::size_t least = 1 << 20);

// Whether a line of /proc/<pid>/maps is a JACK shared memory segment; `bytes` is its size.
bool isJackSegment(std::string_view mapsLine, void** start, std::size_t* bytes);

} // namespace orvant
