#pragma once

typedef const struct OpaqueJSContext* JSContextRef;

namespace orvant {

// The context whose bridge function is running on this thread, set for the length of the
// call: the event queue must know which page started it, and functions made through the C API
// are handed only the calling context.
class CallingContext {
public:
    explicit CallingContext(JSContextRef context);
    ~CallingContext();
    CallingContext(const CallingContext&) = delete;
    CallingContext& operator=(const CallingContext&) = delete;

    // The global context of the running call; null outside a bridge call. Looked up only when
    // asked: the lookup takes the engine's lock, which every call would pay for.
    static JSContextRef current();

private:
    JSContextRef previous_;
};

} // namespace orvant
