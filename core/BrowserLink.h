#pragma once

#include <string>
#include <vector>

namespace orvant {

// One-way requests from a page's context to the browser process ("cef_app_ready", ...).
// The "cef_" names are kept from the embedded-browser design; here they name WebKit user messages.
class BrowserLink {
public:
    virtual ~BrowserLink() = default;
    virtual void send(const std::string& name, const std::vector<std::string>& args) = 0;
};

} // namespace orvant
