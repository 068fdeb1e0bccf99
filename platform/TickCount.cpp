/*
 * Counts monotonic time in 64-bit milliseconds and keeps the low 32 bits, which wrap after about
 * 49.7 days.
 */
#include "platform/TickCount.h"

#include <time.h>

namespace orvant {

std::uint32_t tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
              static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

} // namespace orvant
