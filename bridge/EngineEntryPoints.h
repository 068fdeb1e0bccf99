#pragma once

#include <JavaScriptCore/JavaScript.h>

typedef struct _JSCValue JSCValue;

namespace orvant {

// JavaScriptCore functions outside its public headers, which the bridge needs to keep a page
// that takes texts at full speed from holding hundreds of MB of dead ones. They are exported
// by the library (for WebKit's own use and for tests) and looked up at run time, so a library
// without them still loads the bridge, which then does without: texts become 16-bit strings
// through the C API and collections are left to the engine. Delete this file once the public
// API can make an 8-bit string in one copy and ask for a collection that frees at once.
namespace engine {

// Whether valueOf() can answer.
bool hasValueOf();
// The C API form of a GLib API value; null when the library does not export the function.
JSValueRef valueOf(JSCValue* value);

enum class Collection {
    Young, // what was made since the last collection; the cells are swept as they are reused
    Full,  // everything, and every dead cell swept at once
};
// A collection now, on the calling thread, in the context's engine; without the entry points
// only the public hint that much has become garbage. Script values the caller still needs must
// be on its stack or protected.
void collect(JSContextRef context, Collection kind);

} // namespace engine
} // namespace orvant
