/*
 * Keeps a web view's zoom on one level of a fixed row and remembers it between runs. The
 * constructor turns the stored percentage back into a level and applies it. A step picks the
 * neighbouring level, applies it and then stores it.
 */
#include "host/PageZoom.h"

#include "platform/SettingsStore.h"

#include <cmath>
#include <iterator>

namespace orvant {

namespace {

constexpr double kLevels[] = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};
constexpr const char* kSetting = "zoom";

} // namespace

PageZoom::PageZoom(WebKitWebView* view, std::string appName)
    : view_(view), appName_(std::move(appName)) {
    // Stored as a percentage; anything outside the row of levels is not ours.
    if (auto percent = SettingsStore(appName_).dword(kSetting)) {
        double stored = *percent / 100.0;
        // A stored 67 gives 0.67 and matches; a stored 70 is near no level, so level_ stays 1.0.
        for (double level : kLevels)
            if (std::fabs(level - stored) < 0.005)
                level_ = level;
    }
    apply();
}

double PageZoom::next(double current, int direction) {
    if (direction == 0)
        return 1.0;
    if (direction > 0) {
        // The 0.005 margin keeps a level from being its own neighbour: from 1.0 the answer is 1.1,
        // and from 2.0 nothing is larger, so the last level is returned.
        for (double level : kLevels)
            if (level > current + 0.005)
                return level;
        return kLevels[std::size(kLevels) - 1];
    }
    for (auto it = std::rbegin(kLevels); it != std::rend(kLevels); ++it)
        if (*it < current - 0.005)
            return *it;
    return kLevels[0];
}

void PageZoom::step(int direction) {
    double level = next(level_, direction);
    // At the end of the row nothing is applied or stored again.
    if (level == level_)
        return;
    level_ = level;
    apply();
    SettingsStore(appName_).setDword(kSetting,
                                     static_cast<std::uint32_t>(std::lround(level_ * 100)));
}

void PageZoom::apply() {
    webkit_web_view_set_zoom_level(view_, level_);
}

} // namespace orvant
