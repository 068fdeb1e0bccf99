#include "bridge/ContextTracker.h"

namespace orvant {

void ContextTracker::add(JSCContext* context) {
    std::lock_guard guard(lock_);
    live_.insert(context);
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
