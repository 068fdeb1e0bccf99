/*
 * Turns the JSON address map into a sorted list of memory blocks with absolute linear addresses
 * and initial bytes, and answers lookups on it. parse() expands each group under "root" through
 * the layout it names in "groups", so groups that share a layout get the same blocks at different
 * addresses. A parameter's size code gives both its byte count and its encoding, and the encoded
 * bytes are copied into the block's image. Block lookups return pointers into the map's own
 * vector, which hold only as long as the map does.
 */
#include "AddressMap.h"

#include "core/Json.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tk30 {

namespace {

constexpr unsigned kInteger1x1 = 0x10000;
constexpr unsigned kInteger1x7 = 0x10006;
constexpr unsigned kInteger2x4 = 0x10007;
constexpr unsigned kInteger4x4 = 0x10008;
constexpr unsigned kInteger2x7 = 0x1000B;
constexpr unsigned kPadding = 0x20000;

// Accepts a JSON integer or hexadecimal text. The check of used refuses leftovers such as "10zz",
// which std::stoul alone would read as 0x10.
uint32_t parseAddress(const orvant::Json& value) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        return toLinear(value.get<uint32_t>());
    }
    const std::string& text = orvant::jsonString(value);
    size_t used = 0;
    const unsigned long v = std::stoul(text, &used, 16);
    if (used != text.size()) {
        throw std::runtime_error("bad address " + text);
    }
    return toLinear(static_cast<uint32_t>(v));
}

// A numeric code passes unchecked here; byteCount() refuses it if it has no meaning. "PADDING|12"
// becomes 0x2000C, so the length travels inside the code.
unsigned parseSizeCode(const orvant::Json& value) {
    if (value.is_number()) {
        return value.get<unsigned>();
    }
    const std::string& text = orvant::jsonString(value);
    static const struct {
        const char* name;
        unsigned code;
    } names[] = {{"INTEGER1x1", 0x10000}, {"INTEGER1x2", 0x10001}, {"INTEGER1x3", 0x10002},
                 {"INTEGER1x4", 0x10003}, {"INTEGER1x5", 0x10004}, {"INTEGER1x6", 0x10005},
                 {"INTEGER1x7", 0x10006}, {"INTEGER2x4", 0x10007}, {"INTEGER4x4", 0x10008},
                 {"INTEGER2x7", 0x1000B}};
    for (const auto& n : names) {
        if (text == n.name) {
            return n.code;
        }
    }
    if (text.rfind("PADDING|", 0) == 0) {
        return kPadding + static_cast<unsigned>(std::stoul(text.substr(8)));
    }
    throw std::runtime_error("unknown size code " + text);
}

// A code from 1 to 0xFFFF is a text length. Zero, a padding of zero bytes, and the codes 0x10009
// and 0x1000A throw.
unsigned byteCount(unsigned code) {
    if (code >= kInteger1x1 && code <= kInteger1x7) {
        return 1;
    }
    if (code == kInteger2x4 || code == kInteger2x7) {
        return 2;
    }
    if (code == kInteger4x4) {
        return 4;
    }
    if (code > kPadding && code <= kPadding + 0xFFFF) {
        return code - kPadding;
    }
    if (code >= 1 && code <= 0xFFFF) {
        return code;
    }
    throw std::runtime_error("unknown size code " + std::to_string(code));
}

} // namespace

// The result has exactly byteCount(code) bytes. 2x4 and 4x4 spread the value over four-bit pieces,
// high piece first (0x1234 becomes 01 02 03 04), 2x7 over seven-bit ones (300 = 2 * 128 + 44
// becomes 02 2C). Bits beyond the encoding are dropped.
Bytes encodeParameter(unsigned code, long v, const std::string& text, bool isText) {
    const unsigned n = byteCount(code);
    Bytes out(n, 0);
    if (code >= kInteger1x1 && code <= kInteger1x7) {
        out[0] = v & 0x7F;
    } else if (code == kInteger2x4) {
        out = {static_cast<uint8_t>((v >> 4) & 0x0F), static_cast<uint8_t>(v & 0x0F)};
    } else if (code == kInteger2x7) {
        out = {static_cast<uint8_t>((v >> 7) & 0x7F), static_cast<uint8_t>(v & 0x7F)};
    } else if (code == kInteger4x4) {
        for (unsigned i = 0; i < 4; ++i) {
            out[i] = (v >> (12 - 4 * i)) & 0x0F;
        }
    } else if (code > kPadding) {
        std::fill(out.begin(), out.end(), static_cast<uint8_t>(v & 0x7F));
    } else {
        for (unsigned i = 0; i < n; ++i) {
            // Text is cut at the field's length or filled up with spaces; with isText false the
            // field is all spaces.
            out[i] = isText && i < text.size() ? static_cast<uint8_t>(text[i] & 0x7F) : 0x20;
        }
    }
    return out;
}

AddressMap AddressMap::load(const std::string& path) {
    std::string text;
    if (const int error = orvant::readWholeFile(path, text); error != 0) {
        throw std::runtime_error(path + ": " + std::strerror(error));
    }
    try {
        return parse(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

AddressMap AddressMap::parse(const std::string& text) {
    const orvant::Json doc = orvant::parseJson(text);
    if (!doc.is_object()) {
        throw std::runtime_error("not a JSON object");
    }
    const orvant::Json& groups = orvant::jsonMember(doc, "groups");
    AddressMap map;
    for (const orvant::Json& entry : orvant::jsonArray(orvant::jsonMember(doc, "root"))) {
        const std::string& groupName = orvant::jsonString(orvant::jsonMember(entry, "name"));
        const uint32_t groupAddress = parseAddress(orvant::jsonMember(entry, "addr"));
        const std::string& layout = orvant::jsonString(orvant::jsonMember(entry, "child"));
        for (const orvant::Json& block : orvant::jsonArray(orvant::jsonMember(groups, layout))) {
            MapBlock b;
            b.group = groupName;
            b.layout = layout;
            b.bid = groupName + "%" + orvant::jsonString(orvant::jsonMember(block, "name"));
            b.offset = parseAddress(orvant::jsonMember(block, "addr"));
            // Both parts are already linear, so a plain sum gives the absolute address.
            b.address = groupAddress + b.offset;
            b.size = static_cast<uint32_t>(orvant::jsonNumber(orvant::jsonMember(block, "size")));
            b.initial.assign(b.size, 0);
            uint32_t end = 0;
            for (const orvant::Json& p : orvant::jsonArray(orvant::jsonMember(block, "child"))) {
                const uint32_t at = parseAddress(orvant::jsonMember(p, "addr"));
                const unsigned code = parseSizeCode(orvant::jsonMember(p, "size"));
                const unsigned count = byteCount(code);
                // Has to come before the copy below, which would otherwise write past b.initial.
                if (at + count > b.size) {
                    throw std::runtime_error(b.bid + ": parameter past the block's end");
                }
                // The maximum, because parameters may come in any order. Only the furthest end is
                // compared with the block size, so bytes in a gap between parameters stay 0.
                end = std::max(end, at + count);
                const orvant::Json& init = orvant::jsonMember(p, "init");
                const orvant::Json& ofs = orvant::jsonMember(p, "ofs");
                double offset = 0;
                double factor = 1;
                if (ofs.is_array()) {
                    offset = orvant::jsonNumber(ofs.at(0));
                    factor = orvant::jsonNumber(ofs.at(1));
                } else {
                    offset = orvant::jsonNumber(ofs);
                }
                Bytes bytes;
                if (init.is_string()) {
                    bytes = encodeParameter(code, 0, init.get<std::string>(), true);
                } else {
                    const bool integer = code >= kInteger1x1 && code <= kInteger2x7;
                    // "ofs" is an offset, or a pair of offset and factor. With init 1.5 and ofs
                    // [10, 10] an integer code stores trunc(1.5 * 10) + 10 = 25; padding leaves
                    // the offset out and stores 15.
                    const long stored =
                        static_cast<long>(std::trunc(orvant::jsonNumber(init) * factor)) +
                        (integer ? static_cast<long>(offset) : 0);
                    bytes = encodeParameter(code, stored, {}, false);
                }
                std::copy(bytes.begin(), bytes.end(), b.initial.begin() + at);
            }
            if (end != b.size) {
                throw std::runtime_error(b.bid + ": parameters end at " + std::to_string(end) +
                                         ", block size " + std::to_string(b.size));
            }
            map.blocks_.push_back(std::move(b));
        }
    }
    // The binary search in blockAt() needs this order.
    std::sort(map.blocks_.begin(), map.blocks_.end(),
              [](const MapBlock& a, const MapBlock& b) { return a.address < b.address; });
    return map;
}

const MapBlock* AddressMap::find(const std::string& bid) const {
    for (const MapBlock& b : blocks_) {
        if (b.bid == bid) {
            return &b;
        }
    }
    return nullptr;
}

// upper_bound finds the first block that starts after the address, so the one before it is the
// candidate. With a block at 0x100 of size 0x20, 0x11F is inside and 0x120 is not. An address
// below the first block, or an empty map, gives null.
const MapBlock* AddressMap::blockAt(uint32_t address) const {
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                               [](uint32_t a, const MapBlock& b) { return a < b.address; });
    if (it == blocks_.begin()) {
        return nullptr;
    }
    --it;
    return address < it->address + it->size ? &*it : nullptr;
}

long AddressMap::groupAddress(const std::string& group) const {
    for (const MapBlock& b : blocks_) {
        if (b.group == group) {
            // Each block of a group gives the same base, since parse() added the offset to it. A
            // group whose layout has no blocks is not found.
            return static_cast<long>(b.address - b.offset);
        }
    }
    return -1;
}

} // namespace tk30
