#pragma once

#include "ParameterMemory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tk30 {

// How the simulated amplifier behaves, including the ways it can misbehave for tests.
struct AmpOptions {
    uint8_t deviceId = kDefaultDeviceId;
    bool identity = true;           // answer identity requests
    bool held = false;              // another editor holds the amplifier
    int level = 0;                  // EDITOR_COMMUNICATION_LEVEL
    int revision = 0;               // EDITOR_COMMUNICATION_REVISION
    long silentAfter = -1;          // fall silent after this many received messages (-1: never)
    std::map<uint32_t, long> drops; // 7-bit address -> requests to leave unanswered (-1: all)
    int battery = 3;
    bool wireless = false;
    bool lenient = false; // answer any request, with zeros outside the map, up to 512 bytes
};

// The amplifier's side of the protocol, without any I/O: bytes in, messages out.
class VirtualAmp {
public:
    // Command and status addresses, 7-bit notation.
    static constexpr uint32_t kCurrentPatchNumber = 0x00000000;
    static constexpr uint32_t kLevel = 0x7F000000;
    static constexpr uint32_t kMode = 0x7F000001;
    static constexpr uint32_t kRunningMode = 0x7F000002;
    static constexpr uint32_t kRevision = 0x7F000003;
    static constexpr uint32_t kPatchSelect = 0x7F000100;
    static constexpr uint32_t kPatchWrite = 0x7F000104;
    static constexpr uint32_t kPatchInit = 0x7F000106;
    static constexpr uint32_t kTunerStatus = 0x7F000300;
    static constexpr uint32_t kBatteryStatus = 0x7F000502;
    static constexpr uint32_t kWirelessSource = 0x7F000700;
    static constexpr uint32_t kDelayTap = 0x7F010103;
    static constexpr int kPatchCount = 28;
    static constexpr uint64_t kTunerPeriodMs = 100;

    VirtualAmp(const AddressMap& map, AmpOptions options);

    // One whole received message; answers what the amplifier sends back.
    std::vector<Bytes> receive(const Bytes& message);
    // Time passing: the tuner reports while the tuner runs.
    std::vector<Bytes> tick(uint64_t nowMs);

    // Changes made on the amplifier itself; each answers its notifications.
    std::vector<Bytes> selectPatch(int number);
    std::vector<Bytes> setRunningMode(int mode);
    std::vector<Bytes> setParameter(uint32_t sevenBitAddress, const Bytes& data);
    std::vector<Bytes> setBattery(int segments);
    std::vector<Bytes> setWireless(bool on);
    void setTunerInput(int note, int pitch, bool inTune);

    AmpOptions& options() { return options_; }
    ParameterMemory& memory() { return memory_; }
    int editorMode() const { return mode_; }
    int runningMode() const { return runningMode_; }
    int currentPatch() const { return currentPatch_; }
    int taps() const { return taps_; }
    long received() const { return received_; }
    // Requests left unanswered because they were not inside one block.
    long refused() const { return refused_; }

private:
    Bytes notification(uint32_t sevenBitAddress, const Bytes& data) const;
    Bytes readSpecial(uint32_t sevenBitAddress, bool& special) const;
    bool insideOneBlock(uint32_t sevenBitAddress, uint32_t size) const;
    std::vector<Bytes> onRequest(uint32_t address, uint32_t size);
    std::vector<Bytes> onDataSet(uint32_t address, const Bytes& data);
    static std::string userPatch(int number);

    AmpOptions options_;
    ParameterMemory memory_;
    int mode_ = 0;
    int runningMode_ = 0;
    int currentPatch_ = 0;
    int taps_ = 0;
    long received_ = 0;
    long refused_ = 0;
    int tunerNote_ = 69;
    int tunerPitch_ = 5000;
    bool tunerInTune_ = true;
    uint64_t nextTunerReport_ = 0;
};

} // namespace tk30
