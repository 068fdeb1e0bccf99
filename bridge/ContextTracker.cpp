/*
 * Keeps the map of live contexts under one lock, so a wake-up can check its context and a caller's
 * raw context can be turned back into the GLib one.
 */
#include "bridge/ContextTracker.h"

namespace orvant {

void ContextTracker::add(JSCContext* context, JSContextRef raw) {
    std::lock_guard guard(lock_);
    live_[context] = raw;
}

void ContextTracker::remove(JSCContext* context) {
    std::lock_guard guard(lock_);
    live_.erase(context);
}

bool ContextTracker::isLive(JSCContext* context) const {
    std::lock_guard guard(lock_);
    return live_.count(context) != 0;
}

} // namespace orvant

namespace orvant {

JSCContext* ContextTracker::find(JSContextRef raw) const {
    std::lock_guard guard(lock_);
    if (!raw)
        return nullptr;
    // The map is keyed by the GLib pointer, so this lookup scans it.
    for (const auto& [context, global] : live_)
        if (global == raw)
            return context;
    return nullptr;
}

} // namespace orvant
