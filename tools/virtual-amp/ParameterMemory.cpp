/*
 * Keeps a byte array for each block of the address map and moves bytes in and out by linear
 * address. blocks_ runs parallel to the map's block list, so a block's position there is its index
 * here, and the map must outlive this object with its order unchanged. The methods that alter
 * bytes raise one changed flag, load doing so through write.
 */
#include "ParameterMemory.h"

#include <cstdio>
#include <sstream>

namespace tk30 {

ParameterMemory::ParameterMemory(const AddressMap& map) : map_(map) {
    for (const MapBlock& b : map_.blocks()) {
        blocks_.push_back(b.initial);
    }
}

Bytes ParameterMemory::read(uint32_t address, uint32_t size) const {
    Bytes out(size, 0);
    for (uint32_t i = 0; i < size; ++i) {
        if (const MapBlock* b = map_.blockAt(address + i)) {
            // blockAt points into the map's own list, so the pointer difference is the block's
            // index. The lookup runs for each byte because a range may cross blocks or gaps.
            out[i] = blocks_[b - map_.blocks().data()][address + i - b->address];
        }
    }
    return out;
}

size_t ParameterMemory::write(uint32_t address, const Bytes& data) {
    size_t written = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (const MapBlock* b = map_.blockAt(address + static_cast<uint32_t>(i))) {
            // The mask keeps stored bytes valid as MIDI data: FF is stored as 7F.
            blocks_[b - map_.blocks().data()][address + i - b->address] = data[i] & 0x7F;
            ++written;
        }
    }
    changed_ = changed_ || written > 0;
    return written;
}

void ParameterMemory::copyGroup(const std::string& from, const std::string& to) {
    const auto& all = map_.blocks();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].group != from) {
            continue;
        }
        for (size_t j = 0; j < all.size(); ++j) {
            // Blocks pair up by equal offset and size; one without a partner keeps its bytes.
            if (all[j].group == to && all[j].offset == all[i].offset &&
                all[j].size == all[i].size) {
                blocks_[j] = blocks_[i];
            }
        }
    }
    changed_ = true;
}

void ParameterMemory::resetGroup(const std::string& group) {
    const auto& all = map_.blocks();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].group == group) {
            blocks_[i] = all[i].initial;
        }
    }
    changed_ = true;
}

std::string ParameterMemory::save() const {
    std::string text;
    const auto& all = map_.blocks();
    for (size_t i = 0; i < all.size(); ++i) {
        char address[16];
        std::snprintf(address, sizeof address, "%08X", toSevenBit(all[i].address));
        text += address;
        text += ' ';
        text += toHex(blocks_[i]);
        text += ' ';
        text += all[i].bid;
        text += '\n';
    }
    return text;
}

bool ParameterMemory::load(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string address;
        std::string data;
        fields >> address >> data;
        Bytes bytes;
        Bytes addressBytes;
        if (address.size() != 8 || !fromHex(address, addressBytes) || !fromHex(data, bytes)) {
            error =
                "line " + std::to_string(number) + ": expected an address and hexadecimal bytes";
            // Lines before the broken one are already stored and stay so.
            return false;
        }
        // Eight hexadecimal digits were checked above, so stoul cannot throw. The bid is not read.
        write(toLinear(static_cast<uint32_t>(std::stoul(address, nullptr, 16))), bytes);
    }
    return true;
}

} // namespace tk30
