#pragma once

#include "AddressMap.h"

#include <string>
#include <vector>

namespace tk30 {

// The amplifier's parameter memory: one byte array per block of the address map.
class ParameterMemory {
public:
    explicit ParameterMemory(const AddressMap& map);

    // Bytes from a linear address; addresses outside every block read as 0.
    Bytes read(uint32_t address, uint32_t size) const;
    // Stores the bytes that fall inside blocks; answers how many did.
    size_t write(uint32_t address, const Bytes& data);

    // Copies every block of one group into the same block of another (patch copies).
    void copyGroup(const std::string& from, const std::string& to);
    void resetGroup(const std::string& group);
    bool changed() const { return changed_; }
    void clearChanged() { changed_ = false; }

    // Text form: one line per block, "<7-bit address> <hex bytes> <bid>".
    std::string save() const;
    // Takes what it recognises; answers false with a reason for a broken line.
    bool load(const std::string& text, std::string& error);

    const AddressMap& map() const { return map_; }

private:
    const AddressMap& map_;
    std::vector<Bytes> blocks_;
    bool changed_ = false;
};

} // namespace tk30
