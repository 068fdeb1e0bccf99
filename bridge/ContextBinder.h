#pragma once

#include "core/BrowserLink.h"

#include <memory>

typedef const struct OpaqueJSContext* JSContextRef;

namespace orvant {

class NativeCall;
class NativeObjects;

// Puts "$$<module>" objects and "$return" into a context's global object. Each function
// holds its module instance, so the instances live as long as the context's objects. The
// functions are made through JavaScriptCore's C API, whose strings need no UTF-8 decoding.
//
// Binds one module instance as "$$<name>" into the context's global object.
void bindModule(JSContextRef context, const std::shared_ptr<NativeCall>& module,
                const std::shared_ptr<NativeObjects>& registry);

void bindContext(JSContextRef context, const std::shared_ptr<NativeObjects>& registry,
                 const std::shared_ptr<BrowserLink>& browser);

} // namespace orvant
