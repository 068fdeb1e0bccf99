#pragma once

#include "core/BrowserLink.h"

#include <memory>
#include <vector>

typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSValue* JSObjectRef;
typedef struct _JSCContext JSCContext;

namespace orvant {

class NativeCall;
class NativeObjects;
class ScriptStrings;

// The native side of the functions bound into one context's global object: "$$<module>"
// objects and "$return". The functions are JavaScriptCore's own native functions (named, with
// Function.prototype), made through its C API, whose strings need no UTF-8 decoding. They find
// their module through a table kept here; once the binding is gone, a function the page still
// holds throws instead of reaching a module of a page that has gone.
class ContextBinding {
public:
    // `script`: the GLib form of the same context, which makes large texts cheaper to hand
    // out (ScriptStrings.h); may be null.
    explicit ContextBinding(JSCContext* script);
    ~ContextBinding();
    ContextBinding(const ContextBinding&) = delete;
    ContextBinding& operator=(const ContextBinding&) = delete;

    // Binds one module instance as "$$<name>" into the context's global object.
    void bindModule(JSContextRef context, const std::shared_ptr<NativeCall>& module,
                    const std::shared_ptr<NativeObjects>& registry);
    // Binds "$return", which hands its text to the browser process.
    void bindReturn(JSContextRef context, const std::shared_ptr<BrowserLink>& browser);

    struct Target;

private:
    std::shared_ptr<ScriptStrings> strings_;
    std::vector<std::pair<JSObjectRef, std::shared_ptr<Target>>> functions_;
};

// Every module of the registry and "$return"; `script` as for ContextBinding.
std::unique_ptr<ContextBinding> bindContext(JSContextRef context, JSCContext* script,
                                            const std::shared_ptr<NativeObjects>& registry,
                                            const std::shared_ptr<BrowserLink>& browser);

} // namespace orvant
