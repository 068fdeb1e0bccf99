#pragma once

typedef const struct OpaqueJSContext* JSContextRef;

namespace orvant {

// The global context whose bridge function is running on this thread, set for the length of
// the call: the event queue must know which page started it, and functions made through the
// C API are handed only the raw context.
class CallingContext {
public:
    explicit CallingContext(JSContextRef context);
    ~CallingContext();
    CallingContext(const CallingContext&) = delete;
    CallingContext& operator=(const CallingContext&) = delete;

    // Null outside a bridge call.
    static JSContextRef current();

private:
    JSContextRef previous_;
};

} // namespace orvant
