#pragma once

#include <cstdint>

namespace orvant {

// Milliseconds of the monotonic clock, wrapping at 32 bits: the time stamp of received MIDI.
std::uint32_t tickCount();

} // namespace orvant
