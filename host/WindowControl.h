#pragma once

#include "core/Json.h"

#include <optional>
#include <string>

namespace orvant {

// Size limits of the main window in content units; a maximum of 0 means none.
struct SizeLimits {
    int minWidth = 950;
    int minHeight = 618;
    int maxWidth = 0;
    int maxHeight = 0;
};

struct ClientSize {
    int width = 0;
    int height = 0;
    bool operator==(const ClientSize&) const = default;
};

// Content units to pixels: rounded up, and held inside what a window system can take.
int scaledSize(double units, double scale);

// "<command>:<JSON object>" (the JSON may be empty). False when the request has no ":" or its
// parameters are not a JSON object; such a request is ignored without a reply.
bool parseControlRequest(const std::string& request, std::string& command, Json& parameters);

struct SetWindowSize {
    std::string mode;
    double width = 0;
    double height = 0;
};

// The parameters of "set_window_size", or nothing when a key holds the wrong kind of value.
std::optional<SetWindowSize> readSetWindowSize(const Json& parameters);

// A size held inside an area, each side at least 1: a window larger than its monitor is of no
// use, and one at X11's limit makes the web process fail.
ClientSize heldTo(ClientSize size, ClientSize area);

// The size to open with: the stored sides held to the work area, or `fallback` when no size
// is stored or the stored one is larger than the largest monitor (stored by a faulty close).
ClientSize restoredSize(std::optional<int> width, std::optional<int> height, ClientSize fallback,
                        ClientSize workArea, ClientSize largestMonitor);

// What the window manager's frame adds on each side of the client area.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest client size whose window, frame included, fits in `area` (each side at least 1).
ClientSize clientRoom(ScreenArea area, FrameExtents frame);

struct Placement {
    int x = 0; // of the frame's top left corner
    int y = 0;
    ClientSize size; // of the client area
    bool operator==(const Placement&) const = default;
};

// The window with its frame moved and shrunk as little as needed to lie inside `area`; `x`
// and `y` are where the frame's top left corner is now.
Placement fittedPlacement(int x, int y, ClientSize client, FrameExtents frame, ScreenArea area);

// Applies a "set_window_size" request to the limits; returns the client size to set, or
// nothing when the window keeps its size.
std::optional<ClientSize> applySetWindowSize(const SetWindowSize& request, double scale,
                                             ClientSize current, SizeLimits& limits);

} // namespace orvant
