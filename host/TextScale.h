#pragma once

#include <gdk/gdk.h>

#include <functional>

namespace orvant {

// The desktop's text scaling factor, taken from GDK's screen resolution against 96 dots per
// inch. GTK fills that resolution from the desktop: Xft/DPI of XSETTINGS on X11 (which GNOME
// derives from org.gnome.desktop.interface text-scaling-factor, KDE from its font DPI), the
// text-scaling-factor setting itself on Wayland, and GDK_DPI_SCALE on top of either. WebKit
// draws the page larger by the same factor; the window's sizes follow it here, also when it
// changes while the editor runs.
class TextScale {
public:
    explicit TextScale(std::function<void(double)> changed);
    ~TextScale();
    TextScale(const TextScale&) = delete;
    TextScale& operator=(const TextScale&) = delete;

    double factor() const { return factor_; }

    // A resolution in dots per inch as a factor: 1 when unknown, held to what a page can show.
    static double fromResolution(double dotsPerInch);

private:
    static void onResolution(GObject*, GParamSpec*, gpointer);

    std::function<void(double)> changed_;
    GdkScreen* screen_ = nullptr;
    gulong handler_ = 0;
    double factor_ = 1.0;
};

} // namespace orvant
