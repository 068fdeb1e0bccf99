/*
 * Compares the lengths stated in a transfer's header lines. A status line forgets the stored
 * length, a Content-Length line checks its values against it, and other lines change nothing. Once
 * agrees_ is false no later line sets it back, not even the next response's status line.
 */
#include "net/ContentLengthCheck.h"

#include <strings.h>

namespace orvant {

namespace {

std::string_view trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        // Tested before multiplying, so value * 10 + 9 still fits in 64 bits. The bound is
        // slightly strict: 18446744073709551609 is the largest number accepted.
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

bool ContentLengthCheck::feed(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        length_.reset();
        return agrees_;
    }
    constexpr std::string_view name = "content-length:";
    if (line.size() < name.size() || ::strncasecmp(line.data(), name.data(), name.size()) != 0)
        return agrees_;
    std::string_view values = line.substr(name.size());
    // Takes the list part by part: "5, 5" agrees, "5, 6" does not, and "5," fails too because its
    // last part is empty.
    for (;;) {
        auto comma = values.find(',');
        auto value = number(trimmed(values.substr(0, comma)));
        if (!value || (length_ && *length_ != *value))
            agrees_ = false;
        else
            length_ = value;
        if (comma == std::string_view::npos)
            break;
        values.remove_prefix(comma + 1);
    }
    return agrees_;
}

} // namespace orvant
