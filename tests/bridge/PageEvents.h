#pragma once

#include "BridgeHarness.h"

#include <string>
#include <vector>

namespace orvant::test {

// Drains the page's queue with $$app.getevent() while pumping, until `count` events of
// `module` have arrived or the limit passes. Returns those events, split into fields.
inline std::vector<std::vector<std::string>>
pageEvents(BridgeHarness& h, const std::string& module, std::size_t count,
           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<std::vector<std::string>> events;
    h.pumpUntil(
        [&] {
            for (;;) {
                std::string text = h.eval("$$app.getevent()");
                if (text.empty())
                    break;
                std::vector<std::string> fields;
                std::size_t start = 0;
                for (;;) {
                    std::size_t ff = text.find('\f', start);
                    fields.push_back(text.substr(start, ff - start));
                    if (ff == std::string::npos)
                        break;
                    start = ff + 1;
                }
                if (fields[0] == module)
                    events.push_back(std::move(fields));
            }
            return events.size() >= count;
        },
        limit);
    return events;
}

} // namespace orvant::test
