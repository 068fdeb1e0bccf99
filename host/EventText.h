#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvant {

// An event string: its fields separated by U+000C, as the content's queue expects them.
inline std::string eventText(std::initializer_list<std::string_view> fields) {
    std::string text;
    bool first = true;
    for (std::string_view field : fields) {
        if (!first)
            text += '\f';
        text += field;
        first = false;
    }
    return text;
}

} // namespace orvant
