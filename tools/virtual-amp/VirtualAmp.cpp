/*
 * Plays the amplifier in a system-exclusive conversation and returns its messages instead of
 * sending them. receive checks a message, then passes data requests to onRequest and data sets to
 * onDataSet. Command and status addresses are handled by switch statements in 7-bit notation;
 * other addresses are made linear and go to the parameter memory. The setters stand for actions on
 * the device, and tick must be called regularly for tuner reports to appear.
 */
#include "VirtualAmp.h"

#include <algorithm>
#include <cstring>

namespace tk30 {

VirtualAmp::VirtualAmp(const AddressMap& map, AmpOptions options)
    : options_(std::move(options)), memory_(map) {}

// Patch numbers count from 0 and group names from 1, so number 0 is "PATCH(1)".
std::string VirtualAmp::userPatch(int number) {
    return "PATCH(" + std::to_string(number + 1) + ")";
}

Bytes VirtualAmp::notification(uint32_t sevenBitAddress, const Bytes& data) const {
    return dataSet(options_.deviceId, toLinear(sevenBitAddress), data);
}

std::vector<Bytes> VirtualAmp::receive(const Bytes& m) {
    // Counting comes before any check, so malformed messages count too. With silentAfter at 3, the
    // first three messages are handled and the fourth is not.
    ++received_;
    if (options_.silentAfter >= 0 && received_ > options_.silentAfter) {
        return {};
    }
    if (m.size() < 2 || m.front() != 0xF0 || m.back() != 0xF7) {
        return {};
    }
    // Identity request: F0 7E <device> 06 01 F7.
    if (m.size() == 6 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x01) {
        if (options_.identity && (m[2] == kAnyDevice || m[2] == options_.deviceId)) {
            return {identityReply(options_.deviceId)};
        }
        return {};
    }
    // The shortest message has 15 bytes: 8 of header, the command, 4 of address, the checksum and
    // F7. Checking this first keeps the fixed indexes below in range.
    if (m.size() < kHeaderLength + 7 || m[1] != kManufacturerId ||
        (m[2] != options_.deviceId && m[2] != kAnyDevice) ||
        std::memcmp(&m[3], kModelId, sizeof kModelId) != 0) {
        return {};
    }
    // The checksum covers everything between the command byte and itself.
    if (checksum(&m[kHeaderLength + 1], m.size() - kHeaderLength - 3) != m[m.size() - 2]) {
        return {};
    }
    const uint8_t command = m[kHeaderLength];
    uint32_t address = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The bytes are joined by whole 8-bit shifts, which keeps the 7-bit notation of the
        // constants: 7F 00 01 04 becomes 0x7F000104, kPatchWrite.
        address = address << 8 | m[kHeaderLength + 1 + i];
    }
    // A request has exactly 19 bytes, as 4 bytes of size follow the address.
    if (command == kRQ1 && m.size() == kHeaderLength + 11) {
        uint32_t size = 0;
        for (size_t i = 0; i < 4; ++i) {
            size = size << 8 | m[kHeaderLength + 5 + i];
        }
        return onRequest(address, toLinear(size));
    }
    if (command == kDT1) {
        // The data lies between the address and the checksum; a 15-byte message gives an empty
        // one.
        return onDataSet(address, Bytes(m.begin() + kHeaderLength + 5, m.end() - 2));
    }
    return {};
}

// Values here come from the simulator's state and not from memory_. The special flag tells callers
// whether the address was one of these.
Bytes VirtualAmp::readSpecial(uint32_t address, bool& special) const {
    special = true;
    switch (address) {
    case kLevel:
        return {static_cast<uint8_t>(options_.level & 0x7F)};
    case kMode:
        // While held is set, the mode reads as 1 whatever mode_ contains, and onDataSet leaves
        // mode_ alone.
        return {static_cast<uint8_t>(options_.held ? 1 : mode_)};
    case kRunningMode:
        return {static_cast<uint8_t>(runningMode_)};
    case kRevision:
        return {static_cast<uint8_t>(options_.revision & 0x7F)};
    case kBatteryStatus:
        return {static_cast<uint8_t>(options_.battery)};
    case kWirelessSource:
        return {static_cast<uint8_t>(options_.wireless ? 1 : 0)};
    case kTunerStatus:
        // The pitch is split into four 4-bit parts, highest first, so each fits a MIDI data byte:
        // 5000 is 0x1388 and goes out as 01 03 08 08.
        return {static_cast<uint8_t>(tunerNote_),
                static_cast<uint8_t>(tunerPitch_ >> 12 & 15),
                static_cast<uint8_t>(tunerPitch_ >> 8 & 15),
                static_cast<uint8_t>(tunerPitch_ >> 4 & 15),
                static_cast<uint8_t>(tunerPitch_ & 15),
                static_cast<uint8_t>(tunerInTune_ ? 1 : 0)};
    default:
        special = false;
        return {};
    }
}

std::vector<Bytes> VirtualAmp::onRequest(uint32_t address, uint32_t size) {
    // A positive count is used up by one per request, so 2 leaves two requests unanswered and the
    // third is answered; a negative count never changes. Such requests end here and do not count
    // as refused.
    if (auto it = options_.drops.find(address); it != options_.drops.end() && it->second != 0) {
        if (it->second > 0) {
            --it->second;
        }
        return {};
    }
    if (options_.lenient) {
        size = std::min<uint32_t>(size, 512);
    } else if (!insideOneBlock(address, size)) {
        // A device answers nothing it cannot read in one piece.
        ++refused_;
        return {};
    }
    bool special = false;
    Bytes data = readSpecial(address, special);
    if (special) {
        // Shortens the value to the requested size but never pads it, so a lenient request for
        // more gets only the value's own bytes.
        data.resize(std::min<size_t>(data.size(), size));
    } else {
        data = memory_.read(toLinear(address), size);
    }
    return {notification(address, data)};
}

// Decides whether a request can be answered in one piece. A special address allows any size from 1
// up to its value's length, starting at its first byte.
bool VirtualAmp::insideOneBlock(uint32_t address, uint32_t size) const {
    if (size == 0) {
        return false;
    }
    bool special = false;
    const Bytes value = readSpecial(address, special);
    if (special) {
        return size <= value.size();
    }
    const uint32_t first = toLinear(address);
    const MapBlock* block = memory_.map().blockAt(first);
    // In a block of 16 bytes, a request at offset 12 passes with size 4 and fails with 5. The
    // 64-bit size keeps the sum from wrapping.
    return block && first - block->address + uint64_t{size} <= block->size;
}

std::vector<Bytes> VirtualAmp::onDataSet(uint32_t address, const Bytes& data) {
    // Missing bytes count as 0, so an empty data set to kPatchSelect selects patch 0.
    const uint8_t first = data.empty() ? 0 : data[0];
    const uint8_t second = data.size() > 1 ? data[1] : 0;
    switch (address) {
    case kMode:
        if (!options_.held) {
            mode_ = first;
        }
        return {};
    case kRunningMode:
        runningMode_ = first ? 1 : 0;
        return {};
    case kPatchSelect:
        // The patch number is the second data byte; the first is not looked at.
        if (second < kPatchCount) {
            return selectPatch(second);
        }
        return {};
    case kPatchWrite:
        if (second < kPatchCount) {
            // Stores the edit buffer "PATCH" in the user patch; selectPatch copies the other way.
            memory_.copyGroup("PATCH", userPatch(second));
            return {notification(kPatchWrite, {0x00, second})};
        }
        return {};
    case kPatchInit:
        memory_.resetGroup("PATCH");
        return {notification(kPatchInit, {0x00, 0x00})};
    case kDelayTap:
        ++taps_;
        return {};
    default:
        // Writes from the editor are stored and not echoed.
        memory_.write(toLinear(address), data);
        return {};
    }
}

std::vector<Bytes> VirtualAmp::tick(uint64_t nowMs) {
    // nextTunerReport_ starts at 0, so the first tick with the tuner running reports at once.
    if (runningMode_ != 1 || nowMs < nextTunerReport_) {
        return {};
    }
    if (options_.silentAfter >= 0 && received_ > options_.silentAfter) {
        return {};
    }
    // The next report is timed from this tick, so a late tick delays the following ones and does
    // not cause a burst.
    nextTunerReport_ = nowMs + kTunerPeriodMs;
    bool special = false;
    return {notification(kTunerStatus, readSpecial(kTunerStatus, special))};
}

std::vector<Bytes> VirtualAmp::selectPatch(int number) {
    if (number < 0 || number >= kPatchCount) {
        return {};
    }
    // Replaces the contents of "PATCH", including edits not yet written to a user patch.
    memory_.copyGroup(userPatch(number), "PATCH");
    currentPatch_ = number;
    memory_.write(toLinear(kCurrentPatchNumber), {static_cast<uint8_t>(number)});
    return {notification(kCurrentPatchNumber, {static_cast<uint8_t>(number)})};
}

std::vector<Bytes> VirtualAmp::setRunningMode(int mode) {
    runningMode_ = mode ? 1 : 0;
    return {notification(kRunningMode, {static_cast<uint8_t>(runningMode_)})};
}

std::vector<Bytes> VirtualAmp::setParameter(uint32_t sevenBitAddress, const Bytes& data) {
    // Nothing is announced when no byte fell inside a block.
    if (memory_.write(toLinear(sevenBitAddress), data) == 0) {
        return {};
    }
    return {notification(sevenBitAddress, data)};
}

std::vector<Bytes> VirtualAmp::setBattery(int segments) {
    // The limit keeps the value within one MIDI data byte.
    options_.battery = std::clamp(segments, 0, 127);
    return {notification(kBatteryStatus, {static_cast<uint8_t>(options_.battery)})};
}

std::vector<Bytes> VirtualAmp::setWireless(bool on) {
    options_.wireless = on;
    return {notification(kWirelessSource, {static_cast<uint8_t>(on ? 1 : 0)})};
}

// Sends nothing itself; the values go out with the next tuner report or request.
void VirtualAmp::setTunerInput(int note, int pitch, bool inTune) {
    tunerNote_ = std::clamp(note, 0, 127);
    tunerPitch_ = std::clamp(pitch, 0, 10000);
    tunerInTune_ = inTune;
}

} // namespace tk30
