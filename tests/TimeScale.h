#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <strings.h>

namespace orvant::test {

// One factor for every wait of the native test helpers, so that a busy or slow machine
// stretches all of them alike: ORVANT_TEST_TIME_SCALE when set, else kCiTimeScale where CI is
// set (shared runners), else 1. Limits written in tests are base values; the helpers' waits
// (eventually, MidiInbox::waitFor, pumpUntil, ...) stretch them. tests/e2e/lib/timeScale.js
// reads the same variables for the node tests.
inline constexpr double kCiTimeScale = 3;

inline double readTimeScale() {
    if (const char* text = std::getenv("ORVANT_TEST_TIME_SCALE"); text && *text) {
        char* end = nullptr;
        double value = std::strtod(text, &end);
        if (*end != '\0' || !(value > 0))
            throw std::invalid_argument(
                std::string("ORVANT_TEST_TIME_SCALE must be a positive number, not \"") + text +
                "\"");
        return value;
    }
    const char* ci = std::getenv("CI");
    bool set = ci && *ci && std::strcmp(ci, "0") != 0 && strcasecmp(ci, "false") != 0;
    return set ? kCiTimeScale : 1;
}

inline double timeScale() {
    static const double scale = readTimeScale();
    return scale;
}

// A base limit, stretched.
template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> base) {
    auto ms = std::chrono::duration<double, std::milli>(base).count() * timeScale();
    return std::chrono::milliseconds(static_cast<long long>(ms + 0.5));
}

} // namespace orvant::test
