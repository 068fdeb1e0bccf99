#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvant {

// Watches the Content-Length headers of a transfer's responses, line by line as libcurl hands
// the header lines over; no I/O, so tests give it lines. Two lengths that differ in one
// response (also inside one comma-separated list), or one that is not a number, leave the end
// of the body unknown: libcurl 7.88 takes the last one and would store what it read as the
// whole body. Equal repeats are allowed, as HTTP allows them.
class ContentLengthCheck {
public:
    // False once the current response's lengths disagree. A status line starts a new response
    // (an interim 100, each redirection).
    bool feed(std::string_view line);
    bool agrees() const { return agrees_; }

private:
    std::optional<std::uint64_t> length_;
    bool agrees_ = true;
};

} // namespace orvant
