#pragma once

#include "SysEx.h"

#include <string>
#include <vector>

namespace tk30 {

// One data block of the amplifier's memory as the shared address map describes it.
struct MapBlock {
    std::string bid;      // "PATCH(3)%AMP"
    std::string group;    // "PATCH(3)"
    std::string layout;   // the group's block list, "PATCH" for every patch
    uint32_t address = 0; // absolute, linear
    uint32_t offset = 0;  // inside the group, linear
    uint32_t size = 0;
    Bytes initial; // the image before anything was written
};

// The blocks of the map file read by both the editor and this simulator. Throws
// std::runtime_error with the reason when the file is missing or broken.
class AddressMap {
public:
    static AddressMap load(const std::string& path);
    static AddressMap parse(const std::string& text);

    const std::vector<MapBlock>& blocks() const { return blocks_; }
    const MapBlock* find(const std::string& bid) const;
    // The block holding the linear address, or null.
    const MapBlock* blockAt(uint32_t address) const;
    // Linear address of a top-level group, or -1.
    long groupAddress(const std::string& group) const;

private:
    std::vector<MapBlock> blocks_;
};

// The initial bytes of one parameter: value (+ offset) in the encoding of its size code.
// Exposed for tests; the size code is the numeric one (text length, or 0x10000 and up).
Bytes encodeParameter(unsigned sizeCode, long storedValue, const std::string& text, bool isText);

} // namespace tk30
