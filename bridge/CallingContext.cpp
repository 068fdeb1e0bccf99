/*
 * Keeps one running script context per thread as a stack: each object saves the context it
 * replaces and restores it when destroyed.
 */
#include "bridge/CallingContext.h"

#include <JavaScriptCore/JavaScript.h>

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
    return running ? JSContextGetGlobalContext(running) : nullptr;
}

} // namespace orvant
