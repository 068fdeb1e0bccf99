#pragma once

#include "SysEx.h"

#include <cstddef>
#include <cstdint>

namespace tk30 {

// One audio direction as the 32-byte status block reports it.
struct VorloStreamStatus {
    uint8_t status = 0; // 0 closed, 1 running, 2 open and paused
    uint8_t volume = 127;
    int8_t left = -120; // dB
    int8_t right = -120;
    uint32_t frames = 0; // position
};

// The status block: output at 0, input at 16.
Bytes vorloStatusBlock(const VorloStreamStatus& output, const VorloStreamStatus& input);

// Running peak of 16-bit stereo little-endian samples, per channel, as whole dB (−120 for
// silence, 0 at full scale).
class PeakMeter {
public:
    void add(const uint8_t* pcm, size_t bytes, double gain = 1.0);
    int8_t db(int channel) const;
    void reset() { peak_[0] = peak_[1] = 0; }

private:
    double peak_[2] = {0, 0};
};

} // namespace tk30
