#include "bridge/ContextBinding.h"

#include "bridge/CallingContext.h"
#include "bridge/ScriptGarbage.h"
#include "bridge/ScriptStrings.h"
#include "bridge/ScriptValues.h"

#include "core/NativeObjects.h"
#include "modules/ModuleTable.h"

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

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
        generation_.fetch_add(1, std::memory_order_release);
    }
    // A copy, so a binding that goes during the call leaves its target alive until the end.
    // The last function called on this thread is answered without the table's lock while the
    // table has not changed since.
    std::shared_ptr<ContextBinding::Target> find(JSObjectRef function) const {
        Last& last = lastOfThisThread();
        const auto now = generation_.load(std::memory_order_acquire);
        if (last.table == this && last.function == function && last.generation == now)
            return last.target;
        std::lock_guard guard(lock_);
        auto it = targets_.find(function);
        auto found = it == targets_.end() ? nullptr : it->second;
        last = {this, function, generation_.load(std::memory_order_relaxed), found};
        return found;
    }
    void remove(JSObjectRef function, const ContextBinding::Target* target) {
        {
            std::lock_guard guard(lock_);
            auto it = targets_.find(function);
            if (it != targets_.end() && it->second.get() == target) {
                targets_.erase(it);
                generation_.fetch_add(1, std::memory_order_release);
            }
        }
        // This thread's memory of it must not keep the target (and its page's context) alive.
        Last& last = lastOfThisThread();
        if (last.target.get() == target)
            last = {};
    }

private:
    struct Last {
        const TargetTable* table = nullptr;
        JSObjectRef function = nullptr;
        std::uint64_t generation = 0;
        std::shared_ptr<ContextBinding::Target> target;
    };
    static Last& lastOfThisThread() {
        thread_local Last last;
        return last;
    }

    mutable std::mutex lock_;
    std::unordered_map<JSObjectRef, std::shared_ptr<ContextBinding::Target>> targets_;
    std::atomic<std::uint64_t> generation_{1};
};

TargetTable& targets() {
    static TargetTable table;
    return table;
}

// Argument lists longer than this are not kept for the next call.
constexpr std::size_t kSpareArguments = 16;

// Runs the call; false when it threw, with the exception in `exception`.
bool runMethod(JSContextRef context, const BoundMethod& bound, std::size_t argc,
               const JSValueRef argv[], NativeResult& result, JSValueRef* exception) {
    // The argument list of the last call is reused: a call with arguments would otherwise pay
    // for a new one each time. A call made from inside a call finds none and makes its own.
    thread_local std::vector<NativeValue> spare;
    NativeArguments arguments(std::move(spare));
    auto& values = arguments.values();
    values.clear();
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
    {
        CallingContext calling(context);
        bound.module->ExecuteIndex(bound.index, arguments, result, message, threw);
    }
    if (values.capacity() <= kSpareArguments) {
        values.clear();
        spare = std::move(values);
    }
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
        return bound.strings->string(context, "");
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
