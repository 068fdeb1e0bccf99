/*
 * Turns window requests and stored geometry into pixel sizes and positions that fit the screen. A
 * control request is split into a command and its JSON parameters, the size parameters are read
 * into a SetWindowSize, and applying that updates the caller's limits and yields a new client size
 * if one is needed. Limits stay in content units and are scaled at each use, while client sizes
 * and areas are in pixels. The functions keep no state of their own.
 */
#include "host/WindowControl.h"

#include <algorithm>
#include <cmath>

namespace orvant {

namespace {

// X11 cannot make a window larger than this.
constexpr double kLargest = 32767;

// A JSON number truncated toward zero, held in a range any size fits in.
double truncated(double value) {
    // NaN would pass through the clamp unchanged, and converting it to an int later is undefined.
    if (std::isnan(value))
        return 0;
    return std::trunc(std::clamp(value, -kLargest, kLargest));
}

} // namespace

int scaledSize(double units, double scale) {
    // Rounding up keeps content from losing a fraction of a pixel: 950 units at scale 1.25 are
    // 1187.5, so 1188 pixels.
    double pixels = std::ceil(units * scale);
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, 0.0, kLargest));
}

ClientSize heldTo(ClientSize size, ClientSize area) {
    // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
    // bounds cross.
    return {std::clamp(size.width, 1, std::max(area.width, 1)),
            std::clamp(size.height, 1, std::max(area.height, 1))};
}

ClientSize restoredSize(std::optional<int> width, std::optional<int> height, ClientSize fallback,
                        ClientSize workArea, ClientSize largestMonitor) {
    ClientSize size{width.value_or(fallback.width), height.value_or(fallback.height)};
    // One oversized side discards both, so a stored width is never paired with a fallback height
    // here.
    if (size.width > largestMonitor.width || size.height > largestMonitor.height)
        size = fallback;
    return heldTo(size, workArea);
}

ClientSize clientRoom(ScreenArea area, FrameExtents frame) {
    return {std::max(area.width - frame.left - frame.right, 1),
            std::max(area.height - frame.top - frame.bottom, 1)};
}

Placement fittedPlacement(int x, int y, ClientSize client, FrameExtents frame, ScreenArea area) {
    Placement placement;
    placement.size = heldTo(client, clientRoom(area, frame));
    // With an outer width of 400 in an area from 0 to 1920, an x of 1800 becomes 1520.
    int outerWidth = placement.size.width + frame.left + frame.right;
    int outerHeight = placement.size.height + frame.top + frame.bottom;
    // The top left wins where the window is larger than the area: the title bar stays in reach.
    placement.x = std::max(std::min(x, area.x + area.width - outerWidth), area.x);
    placement.y = std::max(std::min(y, area.y + area.height - outerHeight), area.y);
    return placement;
}

bool parseControlRequest(const std::string& request, std::string& command, Json& parameters) {
    // Only the first colon separates, so those inside the JSON stay in the text.
    auto colon = request.find(':');
    if (colon == std::string::npos)
        return false;
    command = request.substr(0, colon);
    std::string text = request.substr(colon + 1);
    if (text.empty()) {
        parameters = Json::object();
        return true;
    }
    parameters = parseJson(text);
    return parameters.is_object();
}

std::optional<SetWindowSize> readSetWindowSize(const Json& parameters) {
    SetWindowSize request;
    if (auto it = parameters.find("mode"); it != parameters.end()) {
        if (!it->is_string())
            return std::nullopt;
        request.mode = it->get<std::string>();
    }
    // An absent key leaves its side at 0, which the "min" and "max" modes take as no change to
    // that limit.
    for (auto [key, value] : {std::pair{"width", &request.width}, {"height", &request.height}}) {
        auto it = parameters.find(key);
        if (it == parameters.end())
            continue;
        if (!it->is_number())
            return std::nullopt;
        *value = truncated(it->get<double>());
    }
    return request;
}

std::optional<ClientSize> applySetWindowSize(const SetWindowSize& request, double scale,
                                             ClientSize current, SizeLimits& limits) {
    int width = static_cast<int>(request.width);
    int height = static_cast<int>(request.height);
    ClientSize target = current;
    if (request.mode == "min") {
        if (width > 0)
            limits.minWidth = width;
        if (height > 0)
            limits.minHeight = height;
        // Uses the stored limits, not just the requested ones, so a side left out still grows to
        // its existing minimum.
        target.width = std::max(target.width, scaledSize(limits.minWidth, scale));
        target.height = std::max(target.height, scaledSize(limits.minHeight, scale));
        if (target == current)
            return std::nullopt;
        return target;
    }
    if (request.mode == "max") {
        if (width > 0)
            limits.maxWidth = width;
        if (height > 0)
            limits.maxHeight = height;
        if (limits.maxWidth > 0)
            target.width = std::min(target.width, scaledSize(limits.maxWidth, scale));
        if (limits.maxHeight > 0)
            target.height = std::min(target.height, scaledSize(limits.maxHeight, scale));
        if (target == current)
            return std::nullopt;
        return target;
    }
    // Any other mode, an empty one included, sets the size directly, without consulting the limits
    // or comparing with the current size.
    return ClientSize{scaledSize(width, scale), scaledSize(height, scale)};
}

} // namespace orvant
