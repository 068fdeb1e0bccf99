/*
 * Turns GDK's screen resolution into a text scale factor and reports later changes. The
 * constructor reads the first factor without calling back; without a screen it stays 1.0.
 */
#include "host/TextScale.h"

#include <algorithm>
#include <cmath>

namespace orvant {

TextScale::TextScale(std::function<void(double)> changed) : changed_(std::move(changed)) {
    screen_ = gdk_screen_get_default();
    if (!screen_)
        return;
    factor_ = fromResolution(gdk_screen_get_resolution(screen_));
    handler_ =
        g_signal_connect(screen_, "notify::resolution", G_CALLBACK(&TextScale::onResolution), this);
}

TextScale::~TextScale() {
    if (handler_)
        g_signal_handler_disconnect(screen_, handler_);
}

double TextScale::fromResolution(double dotsPerInch) {
    // Written as a negation so that NaN is caught as well as zero and the -1 GDK gives for an
    // unset resolution. For example, 144 gives 1.5, and 960 gives 10, held to 4.0.
    if (!(dotsPerInch > 0) || !std::isfinite(dotsPerInch))
        return 1.0;
    // Beyond these the page is either unreadable or a few letters wide.
    return std::clamp(dotsPerInch / 96.0, 0.5, 4.0);
}

void TextScale::onResolution(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<TextScale*>(data);
    double factor = fromResolution(gdk_screen_get_resolution(self->screen_));
    if (std::fabs(factor - self->factor_) < 0.001)
        return;
    self->factor_ = factor;
    if (self->changed_)
        self->changed_(factor);
}

} // namespace orvant
