#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace orvant {

// The page's zoom (Ctrl+plus, Ctrl+minus, Ctrl+0 in the page), kept in the application's
// settings so the next start opens at the same size.
class PageZoom {
public:
    PageZoom(WebKitWebView* view, std::string appName);

    // step > 0 zooms in one step, < 0 out, 0 back to 100 %.
    void step(int direction);
    double level() const { return level_; }

    // The next level from `current` in the fixed row of levels.
    static double next(double current, int direction);

private:
    void apply();

    WebKitWebView* view_;
    std::string appName_;
    double level_ = 1.0;
};

} // namespace orvant
