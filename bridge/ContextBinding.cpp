#include "bridge/ContextBinding.h"

#include "bridge/CallingContext.h"
#include "bridge/ScriptGarbage.h"
#include "bridge/ScriptStrings.h"
#include "bridge/ScriptValues.h"

#include "core/NativeObjects.h"
#include "modules/ModuleTable.h"

#include <JavaScriptCore/JavaScript.h>

#include <mutex>
#include <unordered_map>
#include <variant>

namespace orvant {

struct ContextBinding::Target {
    virtual ~Target() = default;
};

namespace {

struct BoundMethod : ContextBinding::Target {
    BoundMethod(std::shared_ptr<NativeCall> m, std::weak_ptr<NativeObjects> r,
                std::shared_ptr<ScriptStrings> s, int i, bool t)
        : module(std::move(m)), registry(std::move(r)), strings(std::move(s)), index(i), text(t) {}
    std::shared_ptr<NativeCall> module;
    // The registry goes at shutdown while old pages may still call in.
    std::weak_ptr<NativeObjects> registry;
    std::shared_ptr<ScriptStrings> strings;
    int index;
    bool text; // returns a string always, "" when the call gave none
};

struct ReturnTarget : ContextBinding::Target {
    explicit ReturnTarget(std::shared_ptr<BrowserLink> b) : browser(std::move(b)) {}
    std::shared_ptr<BrowserLink> browser;
};

// What each function calls, by the function object's address: JavaScriptCore's own native
// functions carry no data of ours. An address the collector gives to a new function of ours
// is overwritten when that one is bound, and a binding removes only its own entries.
class TargetTable {
public:
    void add(JSObjectRef function, std::shared_ptr<ContextBinding::Target> target) {
        std::lock_guard guard(lock_);
        targets_[function] = std::move(target);
    }
    // A copy, so a binding that goes during the call leaves its target alive until the end.
    std::shared_ptr<ContextBinding::Target> find(JSObjectRef function) const {
        std::lock_guard guard(lock_);
        auto it = targets_.find(function);
        return it == targets_.end() ? nullptr : it->second;
    }
    void remove(JSObjectRef function, const ContextBinding::Target* target) {
        std::lock_guard guard(lock_);
        auto it = targets_.find(function);
        if (it != targets_.end() && it->second.get() == target)
            targets_.erase(it);
    }

private:
    mutable std::mutex lock_;
    std::unordered_map<JSObjectRef, std::shared_ptr<ContextBinding::Target>> targets_;
};

TargetTable& targets() {
    static TargetTable table;
    return table;
}

// Runs the call; false when it threw, with the exception in `exception`.
bool runMethod(JSContextRef context, const BoundMethod& bound, std::size_t argc,
               const JSValueRef argv[], NativeResult& result, JSValueRef* exception) {
    NativeArguments arguments;
    auto& values = arguments.values();
    values.reserve(argc);
    for (std::size_t i = 0; i < argc; ++i)
        values.push_back(nativeValue(context, argv[i]));
    auto registry = bound.registry.lock();
    if (!registry) {
        *exception = scriptError(context, "system exception");
        return false;
    }
    std::string message;
    bool threw = false;
    CallingContext calling(context);
    bound.module->ExecuteIndex(bound.index, arguments, result, message, threw);
    if (threw) {
        *exception = scriptError(context, message);
        return false;
    }
    return true;
}

JSValueRef callMethod(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t argc,
                      const JSValueRef argv[], JSValueRef* exception) {
    auto target = targets().find(function);
    if (!target) {
        *exception = scriptError(context, "system exception");
        return JSValueMakeUndefined(context);
    }
    const auto& bound = static_cast<const BoundMethod&>(*target);
    NativeResult result;
    if (!runMethod(context, bound, argc, argv, result, exception))
        return JSValueMakeUndefined(context);
    const auto* text = std::get_if<std::string>(&result.value());
    if (bound.text && !text)
        return scriptString(context, "");
    if (text)
        ScriptGarbage::ofThisThread().handOut(context, text->size());
    return bound.strings->value(context, result);
}

JSValueRef callReturn(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t argc,
                      const JSValueRef argv[], JSValueRef*) {
    auto target = targets().find(function);
    std::string text;
    if (argc > 0 && JSValueIsString(context, argv[0]))
        text = nativeString(context, argv[0]);
    if (target) {
        const auto& link = static_cast<const ReturnTarget&>(*target).browser;
        if (link)
            link->send("cef_return_value", {text});
    }
    return JSValueMakeUndefined(context);
}

void setProperty(JSContextRef context, JSObjectRef object, const std::string& name,
                 JSValueRef value) {
    JSStringRef key = JSStringCreateWithUTF8CString(name.c_str());
    JSObjectSetProperty(context, object, key, value, kJSPropertyAttributeNone, nullptr);
    JSStringRelease(key);
}

// A native function named `name`: typeof, call, apply, name, length and toString as the
// engine's own functions have them.
JSObjectRef makeFunction(JSContextRef context, const std::string& name,
                         JSObjectCallAsFunctionCallback call) {
    JSStringRef text = JSStringCreateWithUTF8CString(name.c_str());
    JSObjectRef function = JSObjectMakeFunctionWithCallback(context, text, call);
    JSStringRelease(text);
    return function;
}

} // namespace

ContextBinding::ContextBinding(JSCContext* script)
    : strings_(std::make_shared<ScriptStrings>(script)) {}

ContextBinding::~ContextBinding() {
    for (const auto& [function, target] : functions_)
        targets().remove(function, target.get());
}

void ContextBinding::bindModule(JSContextRef context, const std::shared_ptr<NativeCall>& module,
                                const std::shared_ptr<NativeObjects>& registry) {
    JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
    for (const auto& [method, info] : module->methods()) {
        auto target = std::make_shared<BoundMethod>(module, registry, strings_, info.index,
                                                    info.returns == NativeCall::Returns::Text);
        JSObjectRef function = makeFunction(context, method, callMethod);
        targets().add(function, target);
        functions_.emplace_back(function, std::move(target));
        setProperty(context, object, method, function);
    }
    setProperty(context, JSContextGetGlobalObject(context), "$$" + std::string(module->name()),
                object);
}

void ContextBinding::bindReturn(JSContextRef context, const std::shared_ptr<BrowserLink>& browser) {
    auto target = std::make_shared<ReturnTarget>(browser);
    JSObjectRef function = makeFunction(context, "$return", callReturn);
    targets().add(function, target);
    functions_.emplace_back(function, std::move(target));
    setProperty(context, JSContextGetGlobalObject(context), "$return", function);
}

std::unique_ptr<ContextBinding> bindContext(JSContextRef context, JSCContext* script,
                                            const std::shared_ptr<NativeObjects>& registry,
                                            const std::shared_ptr<BrowserLink>& browser) {
    auto binding = std::make_unique<ContextBinding>(script);
    for (auto& module : createModules(*registry)) {
        module->setBrowserLink(browser);
        binding->bindModule(context, module, registry);
    }
    binding->bindReturn(context, browser);
    return binding;
}

} // namespace orvant
