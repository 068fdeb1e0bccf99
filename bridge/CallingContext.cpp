#include "bridge/CallingContext.h"

namespace orvant {

namespace {
thread_local JSContextRef running = nullptr;
}

CallingContext::CallingContext(JSContextRef context) : previous_(running) {
    running = context;
}

CallingContext::~CallingContext() {
    running = previous_;
}

JSContextRef CallingContext::current() {
    return running;
}

} // namespace orvant
