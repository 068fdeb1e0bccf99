/*
 * Writes the state of two audio streams into a 32-byte block, with the frame count high byte first
 * and the last 8 bytes of each half zero, and keeps a peak per channel that is turned into
 * decibels only when asked.
 */
#include "VorloStatus.h"

#include <algorithm>
#include <cmath>

namespace tk30 {

namespace {

void putStream(Bytes& out, size_t at, const VorloStreamStatus& s) {
    out[at] = s.status;
    out[at + 1] = s.volume;
    out[at + 2] = static_cast<uint8_t>(s.left);
    out[at + 3] = static_cast<uint8_t>(s.right);
    for (int i = 0; i < 4; ++i) {
        out[at + 4 + i] = static_cast<uint8_t>(s.frames >> (24 - 8 * i));
    }
}

} // namespace

Bytes vorloStatusBlock(const VorloStreamStatus& output, const VorloStreamStatus& input) {
    Bytes out(32, 0);
    putStream(out, 0, output);
    putStream(out, 16, input);
    return out;
}

void PeakMeter::add(const uint8_t* pcm, size_t bytes, double gain) {
    for (size_t at = 0; at + 4 <= bytes; at += 4) {
        for (int c = 0; c < 2; ++c) {
            const auto sample = static_cast<int16_t>(pcm[at + 2 * c] | pcm[at + 2 * c + 1] << 8);
            peak_[c] = std::max(peak_[c], std::abs(sample / 32768.0) * gain);
        }
    }
}

int8_t PeakMeter::db(int channel) const {
    const double peak = peak_[channel & 1];
    if (peak <= 1e-6) {
        return -120;
    }
    // A sample of -16384 at gain 1 gives 0.5, hence -6. A gain above 1 can lift the peak past full
    // scale, which the clamp holds at 0.
    return static_cast<int8_t>(std::clamp(std::lround(20 * std::log10(peak)), -120L, 0L));
}

} // namespace tk30
