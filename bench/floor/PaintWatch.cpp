// First paint as the screen shows it, for bench/host-startup.bench.js: watches the X display
// ($DISPLAY) for the first top-level window that appears after it started, and captures that
// window every 10 ms until it shows more than one colour (a window nothing has drawn into yet is
// one flat colour). Prints, as each becomes known, in nanoseconds of CLOCK_REALTIME (the clock
// of `date +%s%N`):
//   ready          the windows already there are noted: start the program now
//   window <ns>    when the new window was first seen mapped
//   paint <ns>     when the capture that first showed more than one colour was taken
//   captures <n>   how many captures that took
// and exits 0; 1 when nothing was painted within the seconds given (default 60).
//
//   paint-watch [seconds]

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <set>
#include <thread>

namespace {

std::int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A window may go away between listing and capture; that is not an error here.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

std::set<Window> topLevels(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::set<Window> out;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        out.insert(children, children + count);
        XFree(children);
    }
    return out;
}

// Mapped and larger than GTK's unseen leader window.
bool shown(Display* display, Window w, XWindowAttributes& a) {
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable && a.width > 10 &&
           a.height > 10;
}

// True when the window's pixels are not all of one colour; false also when it cannot be read.
bool painted(Display* display, Window w, const XWindowAttributes& a) {
    XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool differs = false;
    if (image->bits_per_pixel == 32) {
        // The usual case, read directly: XGetPixel per pixel would take longer than the period.
        const std::uint32_t mask =
            static_cast<std::uint32_t>(image->red_mask | image->green_mask | image->blue_mask);
        const std::uint32_t first = *reinterpret_cast<std::uint32_t*>(image->data) & mask;
        for (int y = 0; y < image->height && !differs; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < image->width; ++x)
                if ((row[x] & mask) != first) {
                    differs = true;
                    break;
                }
        }
    } else {
        const unsigned long first = XGetPixel(image, 0, 0);
        for (int y = 0; y < image->height && !differs; ++y)
            for (int x = 0; x < image->width; ++x)
                if (XGetPixel(image, x, y) != first) {
                    differs = true;
                    break;
                }
    }
    XDestroyImage(image);
    return differs;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paint-watch: no display\n");
        return 2;
    }
    XSetErrorHandler(&ignoreErrors);
    // The window of a program that has just ended may still be shown for a moment: wait (a few
    // seconds at most) until none is, so its number cannot come back as the new one's unseen.
    XWindowAttributes seen{};
    for (int i = 0; i < 500; ++i) {
        bool any = false;
        for (Window w : topLevels(display))
            any = any || shown(display, w, seen);
        if (!any)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::set<Window> before = topLevels(display);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto period = std::chrono::milliseconds(10);
    Window window = 0;
    XWindowAttributes attributes{};
    long captures = 0;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < limit) {
        if (!window) {
            // A window of a program that has just ended may still be listed at the start; once
            // it is gone its number may come back for the new program's window.
            const std::set<Window> listed = topLevels(display);
            for (auto it = before.begin(); it != before.end();)
                it = listed.count(*it) ? std::next(it) : before.erase(it);
            for (Window w : listed)
                if (!before.count(w) && shown(display, w, attributes)) {
                    window = w;
                    std::printf("window %lld\n", static_cast<long long>(nowNs()));
                    std::fflush(stdout);
                    break;
                }
        }
        if (window) {
            const std::int64_t at = nowNs();
            ++captures;
            if (shown(display, window, attributes) && painted(display, window, attributes)) {
                std::printf("paint %lld\ncaptures %ld\n", static_cast<long long>(at), captures);
                XCloseDisplay(display);
                return 0;
            }
        }
        // Every 10 ms from the last start; a capture that took longer is followed at once.
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now;
    }
    std::fprintf(stderr, "paint-watch: %s\n", window ? "the window stayed blank" : "no window");
    XCloseDisplay(display);
    return 1;
}
