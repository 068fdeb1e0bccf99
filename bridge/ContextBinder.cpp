#include "bridge/ContextBinder.h"

#include "core/NativeObjects.h"
#include "core/TextConversions.h"
#include "modules/ModuleTable.h"

#include <jsc/jsc.h>

namespace orvant {

namespace {

struct BoundMethod {
    std::shared_ptr<NativeCall> module;
    // The registry goes at shutdown while old pages may still call in.
    std::weak_ptr<NativeObjects> registry;
    int index;
};

int hexDigit(char c) {
    return g_ascii_xdigit_value(c);
}

// The UTF-8 text of a script string, up to its first NUL, with U+FFFD for an unpaired
// surrogate. jsc_value_to_string stops at such a surrogate and drops the rest; JSON.stringify
// escapes it as "\uD800" instead, so the string is read back from its JSON form.
std::string scriptString(JSCValue* value) {
    char* json = jsc_value_to_json(value, 0);
    std::string_view in = json ? json : "\"\"";
    std::string out;
    std::u16string units; // a run of \u escapes, so pairs split over two escapes join
    auto flush = [&] {
        out += fromUtf16(units);
        units.clear();
    };
    for (std::size_t i = 1; i + 1 < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            flush();
            out += c;
            continue;
        }
        char e = in[++i];
        if (e == 'u' && i + 4 < in.size()) {
            char16_t unit = 0;
            for (int k = 1; k <= 4; ++k)
                unit = static_cast<char16_t>(unit * 16 + hexDigit(in[i + k]));
            i += 4;
            if (unit == 0)
                break;
            units += unit;
            continue;
        }
        flush();
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            out += e; // " \\ /
        }
    }
    flush();
    g_free(json);
    return out;
}

NativeValue toNative(JSCValue* value) {
    if (jsc_value_is_string(value))
        return NativeValue::makeString(scriptString(value));
    if (jsc_value_is_number(value))
        return NativeValue::makeNumber(jsc_value_to_double(value));
    if (jsc_value_is_boolean(value))
        return NativeValue::makeBoolean(jsc_value_to_boolean(value));
    NativeValue v;
    if (jsc_value_is_undefined(value))
        v.kind = NativeValue::Kind::Undefined;
    else if (jsc_value_is_null(value))
        v.kind = NativeValue::Kind::Null;
    else
        v.kind = NativeValue::Kind::Other;
    return v;
}

JSCValue* toScript(JSCContext* context, const NativeResult& result) {
    return std::visit(
        [context](const auto& v) -> JSCValue* {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return jsc_value_new_undefined(context);
            else if constexpr (std::is_same_v<T, std::string>)
                return jsc_value_new_string(context, v.c_str());
            else if constexpr (std::is_same_v<T, bool>)
                return jsc_value_new_boolean(context, v);
            else
                return jsc_value_new_number(context, static_cast<double>(v));
        },
        result.value());
}

// Runs the call; false when it threw (the exception is already set on the context).
bool runMethod(BoundMethod* bound, GPtrArray* args, NativeResult& result) {
    NativeArguments arguments;
    auto& values = arguments.values();
    values.reserve(args->len);
    for (guint i = 0; i < args->len; ++i)
        values.push_back(toNative(static_cast<JSCValue*>(g_ptr_array_index(args, i))));
    std::string exception;
    bool threw = false;
    auto registry = bound->registry.lock();
    if (!registry) {
        jsc_context_throw(jsc_context_get_current(), "system exception");
        return false;
    }
    bound->module->ExecuteIndex(bound->index, arguments, result, exception, threw);
    if (threw) {
        jsc_context_throw(jsc_context_get_current(), exception.c_str());
        return false;
    }
    return true;
}

JSCValue* callMethod(GPtrArray* args, gpointer data) {
    NativeResult result;
    bool ok = runMethod(static_cast<BoundMethod*>(data), args, result);
    JSCContext* context = jsc_context_get_current();
    if (!ok)
        return jsc_value_new_undefined(context);
    return toScript(context, result);
}

char* callTextMethod(GPtrArray* args, gpointer data) {
    NativeResult result;
    if (runMethod(static_cast<BoundMethod*>(data), args, result))
        if (auto* text = std::get_if<std::string>(&result.value()))
            return g_strdup(text->c_str());
    return g_strdup("");
}

struct ReturnTarget {
    std::shared_ptr<BrowserLink> browser;
};

JSCValue* callReturn(GPtrArray* args, gpointer data) {
    auto* target = static_cast<ReturnTarget*>(data);
    JSCContext* context = jsc_context_get_current();
    std::string text;
    if (args->len > 0) {
        auto* first = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
        if (jsc_value_is_string(first))
            text = scriptString(first);
    }
    if (target->browser)
        target->browser->send("cef_return_value", {text});
    return jsc_value_new_undefined(context);
}

} // namespace

void bindModule(JSCContext* context, const std::shared_ptr<NativeCall>& module,
                const std::shared_ptr<NativeObjects>& registry) {
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    for (const auto& [method, info] : module->methods()) {
        auto* bound = new BoundMethod{module, registry, info.index};
        bool text = info.returns == NativeCall::Returns::Text;
        JSCValue* function = jsc_value_new_function_variadic(
            context, method.c_str(), text ? G_CALLBACK(callTextMethod) : G_CALLBACK(callMethod),
            bound, [](gpointer p) { delete static_cast<BoundMethod*>(p); },
            text ? G_TYPE_STRING : JSC_TYPE_VALUE);
        jsc_value_object_set_property(object, method.c_str(), function);
        g_object_unref(function);
    }
    std::string objectName = "$$" + std::string(module->name());
    jsc_value_object_set_property(global, objectName.c_str(), object);
    g_object_unref(object);
    g_object_unref(global);
}

void bindContext(JSCContext* context, const std::shared_ptr<NativeObjects>& registry,
                 const std::shared_ptr<BrowserLink>& browser) {
    for (auto& module : createModules(*registry)) {
        module->setBrowserLink(browser);
        bindModule(context, module, registry);
    }
    JSCValue* global = jsc_context_get_global_object(context);
    auto* target = new ReturnTarget{browser};
    JSCValue* function = jsc_value_new_function_variadic(
        context, "$return", G_CALLBACK(callReturn), target,
        [](gpointer p) { delete static_cast<ReturnTarget*>(p); }, JSC_TYPE_VALUE);
    jsc_value_object_set_property(global, "$return", function);
    g_object_unref(function);
    g_object_unref(global);
}

} // namespace orvant
