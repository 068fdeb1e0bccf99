#include "bridge/EngineEntryPoints.h"

#include <dlfcn.h>

namespace orvant::engine {

namespace {

template <typename Function> Function lookUp(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

using ValueOf = JSValueRef (*)(JSCValue*);

// jscValueGetJSValue(JSCValue*), a C++ function of the GLib API's own.
ValueOf valueOfFunction() {
    static const ValueOf function = lookUp<ValueOf>("_Z18jscValueGetJSValueP9_JSCValue");
    return function;
}

} // namespace

bool hasValueOf() {
    return valueOfFunction() != nullptr;
}

JSValueRef valueOf(JSCValue* value) {
    ValueOf function = valueOfFunction();
    return function && value ? function(value) : nullptr;
}

void collect(JSContextRef context, Collection kind) {
    using Function = void (*)(JSContextRef);
    // The full one sweeps before it returns; the young one leaves sweeping to the allocator.
    static const Function full = lookUp<Function>("JSSynchronousGarbageCollectForDebugging");
    static const Function young = lookUp<Function>("JSSynchronousEdenCollectForDebugging");
    Function function = kind == Collection::Full ? full : young;
    if (function)
        function(context);
    else
        JSGarbageCollect(context);
}

} // namespace orvant::engine
