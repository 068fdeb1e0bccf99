#pragma once

#include <string>

namespace orvant {

// Where a dialog or task of the browser process puts its answer: the page's event queue. The
// web view implements it, so a dialog needs no more of the view than this.
class PageEvents {
public:
    virtual void postEvent(const std::string& text) = 0;

protected:
    ~PageEvents() = default;
};

} // namespace orvant
