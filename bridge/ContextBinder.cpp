/*
 * Exposes native modules to a page as script objects whose functions carry their native target as
 * private data. Binding makes a function object for each module method. When the page calls one,
 * the callback reads the target back, converts the arguments, runs the module by method index and
 * turns the result or error text into a script value. The function objects own their targets and
 * the targets share the module, so garbage collection decides when these references go. The
 * registry is held only weakly, and a method called after its end throws.
 */
#include "bridge/ContextBinder.h"

#include "bridge/CallingContext.h"
#include "bridge/ScriptValues.h"

#include "core/NativeObjects.h"
#include "modules/ModuleTable.h"

#include <variant>

namespace orvant {

namespace {

// One for each function object. All functions of a module share the same instance, so a page that
// keeps a single function keeps the whole module alive.
struct BoundMethod {
    std::shared_ptr<NativeCall> module;
    // The registry goes at shutdown while old pages may still call in.
    std::weak_ptr<NativeObjects> registry;
    int index;
    bool text; // returns a string always, "" when the call gave none
};

struct ReturnTarget {
    std::shared_ptr<BrowserLink> browser;
};

// Runs the call; false when it threw, with the exception in `exception`.
bool runMethod(JSContextRef context, BoundMethod* bound, std::size_t argc, const JSValueRef argv[],
               NativeResult& result, JSValueRef* exception) {
    NativeArguments arguments;
    auto& values = arguments.values();
    values.reserve(argc);
    for (std::size_t i = 0; i < argc; ++i)
        values.push_back(nativeValue(context, argv[i]));
    // The strong reference lasts until this function returns, so the registry cannot be destroyed
    // while the module runs, even if its other owners let go meanwhile.
    auto registry = bound->registry.lock();
    if (!registry) {
        *exception = scriptError(context, "system exception");
        return false;
    }
    std::string message;
    bool threw = false;
    // The destructor puts the previous context back on each way out, so a call nested inside
    // another leaves the outer one's context in place.
    CallingContext calling(JSContextGetGlobalContext(context));
    bound->module->ExecuteIndex(bound->index, arguments, result, message, threw);
    if (threw) {
        *exception = scriptError(context, message);
        return false;
    }
    return true;
}

JSValueRef callMethod(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
    auto* bound = static_cast<BoundMethod*>(JSObjectGetPrivate(function));
    NativeResult result;
    if (!bound || !runMethod(context, bound, argc, argv, result, exception))
        return JSValueMakeUndefined(context);
    // A method marked as text that leaves a number or nothing in the result gives the script "",
    // while other methods pass their result on unchanged.
    if (bound->text && !std::holds_alternative<std::string>(result.value()))
        return scriptString(context, "");
    return scriptValue(context, result);
}

JSValueRef callReturn(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t argc,
                      const JSValueRef argv[], JSValueRef*) {
    auto* target = static_cast<ReturnTarget*>(JSObjectGetPrivate(function));
    std::string text;
    // Anything but a string is sent as empty text: $return("ok") sends "ok", but $return(5) and
    // $return() send "".
    if (argc > 0 && JSValueIsString(context, argv[0]))
        text = nativeString(context, argv[0]);
    if (target && target->browser)
        target->browser->send("cef_return_value", {text});
    return JSValueMakeUndefined(context);
}

// Callable objects that hold their native side as private data, freed with them.
template <typename Data> JSClassRef functionClass(JSObjectCallAsFunctionCallback call) {
    // There is one class for each Data type, made on first use and kept for the life of the
    // process. Later calls ignore their `call` argument, so two callbacks must not share a Data
    // type.
    static JSClassRef cls = [call] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "Function";
        definition.callAsFunction = call;
        // Runs when the collector frees the function object. Deleting the target may drop the last
        // reference to its module or browser link.
        definition.finalize = [](JSObjectRef object) {
            delete static_cast<Data*>(JSObjectGetPrivate(object));
        };
        return JSClassCreate(&definition);
    }();
    return cls;
}

JSValueRef property(JSContextRef context, JSObjectRef object, const char* name) {
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSValueRef value = JSObjectGetProperty(context, object, key, nullptr);
    JSStringRelease(key);
    return value;
}

void setProperty(JSContextRef context, JSObjectRef object, const std::string& name,
                 JSValueRef value, JSPropertyAttributes attributes = kJSPropertyAttributeNone) {
    JSStringRef key = JSStringCreateWithUTF8CString(name.c_str());
    JSObjectSetProperty(context, object, key, value, attributes, nullptr);
    JSStringRelease(key);
}

// A function object over `data` named `name`, with Function.prototype so that call and apply
// work on it. Own name and length come first: the prototype's are read-only.
template <typename Data>
JSObjectRef makeFunction(JSContextRef context, JSObjectCallAsFunctionCallback call, Data* data,
                         const std::string& name) {
    JSObjectRef function = JSObjectMake(context, functionClass<Data>(call), data);
    JSStringRef text = JSStringCreateWithUTF8CString(name.c_str());
    JSValueRef nameValue = JSValueMakeString(context, text);
    JSStringRelease(text);
    constexpr JSPropertyAttributes kFixed =
        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum;
    setProperty(context, function, "length", JSValueMakeNumber(context, 0), kFixed);
    setProperty(context, function, "name", nameValue, kFixed);
    JSObjectRef global = JSContextGetGlobalObject(context);
    JSObjectRef constructor =
        JSValueToObject(context, property(context, global, "Function"), nullptr);
    // If Function cannot be turned into an object, the new function keeps its default prototype
    // and can still be called.
    if (constructor)
        JSObjectSetPrototype(context, function, property(context, constructor, "prototype"));
    return function;
}

} // namespace

void bindModule(JSContextRef context, const std::shared_ptr<NativeCall>& module,
                const std::shared_ptr<NativeObjects>& registry) {
    JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
    for (const auto& [method, info] : module->methods()) {
        // The function object takes ownership of this allocation, and the class's finalizer
        // deletes it.
        auto* bound = new BoundMethod{module, registry, info.index,
                                      info.returns == NativeCall::Returns::Text};
        setProperty(context, object, method, makeFunction(context, callMethod, bound, method));
    }
    setProperty(context, JSContextGetGlobalObject(context), "$$" + std::string(module->name()),
                object);
}

void bindContext(JSContextRef context, const std::shared_ptr<NativeObjects>& registry,
                 const std::shared_ptr<BrowserLink>& browser) {
    for (auto& module : createModules(*registry)) {
        // The link is set before binding, so no script can reach a module that has not been given
        // it.
        module->setBrowserLink(browser);
        bindModule(context, module, registry);
    }
    setProperty(context, JSContextGetGlobalObject(context), "$return",
                makeFunction(context, callReturn, new ReturnTarget{browser}, "$return"));
}

} // namespace orvant
