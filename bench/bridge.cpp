// Cost of one bridge call against a bare JavaScriptCore function doing the same work, and
// events per second from a worker thread's post to the page's handler.

#include "bridge/ContextBinding.h"
#include "bridge/ContextTracker.h"
#include "bridge/JscEventTrigger.h"
#include "core/EventQueue.h"
#include "core/NativeCall.h"
#include "core/NativeObjects.h"
#include "modules/ModuleTable.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <time.h>

// JavaScriptCore's accessor for the C API context behind a JSCContext (exported, not in its GLib
// headers); a page's frame gives the web extension both forms.
JSGlobalContextRef jscContextGetJSContext(JSCContext* context);

using namespace orvant;
using Clock = std::chrono::steady_clock;

namespace {

class NativeCall_bench : public NativeCall {
public:
    explicit NativeCall_bench(NativeObjects& r) : NativeCall(r) {
        registerMethod("hello", 0);
        registerMethod("text", 1, Returns::Text);
    }
    std::string_view name() const override { return "bench"; }

protected:
    void invoke(int, const NativeArguments& args, NativeResult& result) override {
        // "hello" and "text" do the same; "text" is bound as a text-returning function.
        result.setString(args.size() ? args.text(0) : std::string("hello"));
    }
};

char* bareText(GPtrArray*, gpointer) {
    return g_strdup("hello");
}

JSCValue* bareHello(GPtrArray* args, gpointer) {
    JSCContext* context = jsc_context_get_current();
    if (args->len > 0) {
        char* s = jsc_value_to_string(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
        JSCValue* v = jsc_value_new_string(context, s);
        g_free(s);
        return v;
    }
    return jsc_value_new_string(context, "hello");
}

// Next text of `bareTexts` ("" at the end), as a bare C API function.
const std::vector<std::string>* bareTexts = nullptr;
std::size_t bareIndex = 0;

JSValueRef bareNext(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t, const JSValueRef[],
                    JSValueRef*) {
    const char* text = bareIndex < bareTexts->size() ? (*bareTexts)[bareIndex++].c_str() : "";
    JSStringRef s = JSStringCreateWithUTF8CString(text);
    JSValueRef value = JSValueMakeString(context, s);
    JSStringRelease(s);
    return value;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsOf(JSCContext* c, const char* script) {
    auto t0 = Clock::now();
    JSCValue* v = jsc_context_evaluate(c, script, -1);
    auto t1 = Clock::now();
    g_object_unref(v);
    return std::chrono::duration<double>(t1 - t0).count();
}

std::string evalText(JSCContext* c, const char* script) {
    JSCValue* v = jsc_context_evaluate(c, script, -1);
    char* s = jsc_value_to_string(v);
    std::string out = s ? s : "";
    g_free(s);
    g_object_unref(v);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // "events" runs only (b), for profiling the event path.
    bool eventsOnly = argc > 1 && std::string(argv[1]) == "events";
    ContextTracker tracker;
    EventQueue queue(std::make_shared<JscEventTrigger>(tracker));
    auto registry = std::make_shared<NativeObjects>(queue, serviceGroups());
    JSCContext* c = jsc_context_new();
    tracker.add(c, jscContextGetJSContext(c));
    g_object_unref(jsc_context_evaluate(c, "var window = this;", -1));
    auto binding = bindContext(jscContextGetJSContext(c), registry, nullptr);
    binding->bindModule(jscContextGetJSContext(c), std::make_shared<NativeCall_bench>(*registry),
                        registry);
    JSCValue* bare = jsc_value_new_function_variadic(c, "hello", G_CALLBACK(bareHello), nullptr,
                                                     nullptr, JSC_TYPE_VALUE);
    jsc_context_set_value(c, "bareHello", bare);
    g_object_unref(bare);
    bare = jsc_value_new_function_variadic(c, "text", G_CALLBACK(bareText), nullptr, nullptr,
                                           G_TYPE_STRING);
    jsc_context_set_value(c, "bareText", bare);
    g_object_unref(bare);

    // (a) one call returning a short text, with and without one text argument.
    const int calls = 2000000;
    char script[256];
    double best[6] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    const char* bodies[6] = {"$$bench.hello()",  "bareHello()",    "$$bench.hello('abc')",
                             "bareHello('abc')", "$$bench.text()", "bareText()"};
    for (int round = 0; round < (eventsOnly ? 0 : 5); ++round)
        for (int k = 0; k < 6; ++k) {
            std::snprintf(script, sizeof script,
                          "(function(){var s;for(var i=0;i<%d;++i)s=%s;return s;})()", calls,
                          bodies[k]);
            double t = secondsOf(c, script);
            if (t < best[k])
                best[k] = t;
        }
    double bridgeNs = best[0] / calls * 1e9, bareNs = best[1] / calls * 1e9;
    double bridgeArgNs = best[2] / calls * 1e9, bareArgNs = best[3] / calls * 1e9;
    if (!eventsOnly) {
        std::printf("bridge call, no argument:   %.0f ns (bare JSC function %.0f ns): %.2f x\n",
                    bridgeNs, bareNs, bridgeNs / bareNs);
        std::printf("bridge call, text argument: %.0f ns (bare JSC function %.0f ns): %.2f x  "
                    "(goal <= 1.5 x)\n",
                    bridgeArgNs, bareArgNs, bridgeArgNs / bareArgNs);
        double textNs = best[4] / calls * 1e9, bareTextNs = best[5] / calls * 1e9;
        std::printf("bridge call of a text method: %.0f ns (bare JSC text function %.0f ns): "
                    "%.2f x\n",
                    textNs, bareTextNs, textNs / bareTextNs);
    }

    // (b) events from a worker thread to the page's handler.
    const int events = 2000000;
    g_object_unref(jsc_context_evaluate(c, R"(
        var handled = 0;
        var $native = { bench: { event: { tick: function (a) { handled++; } } } };
        window.$event = { trigger: function () {
            for (var e = $$app.getevent(); e !== ""; e = $$app.getevent()) {
                var f = e.split("\f"); var m = $native[f[0]];
                var h = m && m.event[f[1]]; if (h) h(f[2]);
            }
        } };
        $$app.startevent(true);)",
                                        -1));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    double bestRate = 0, bestBusyNs = 1e9;
    for (int run = 0; run < 3; ++run) {
        g_object_unref(jsc_context_evaluate(c, "handled = 0;", -1));
        double busy0 = threadSeconds();
        auto t0 = Clock::now();
        std::thread producer([&] {
            for (int i = 0; i < events; ++i)
                queue.post("bench\ftick\f" + std::to_string(i));
        });
        std::string target = std::to_string(events);
        for (;;) {
            g_main_context_iteration(nullptr, TRUE);
            if (evalText(c, "handled") == target)
                break;
        }
        auto t1 = Clock::now();
        double busyNs = (threadSeconds() - busy0) / events * 1e9;
        producer.join();
        double rate = events / std::chrono::duration<double>(t1 - t0).count();
        bestRate = std::max(bestRate, rate);
        bestBusyNs = std::min(bestBusyNs, busyNs);
    }
    std::printf("events from a worker thread to the page handler: %.0f per second, best of 3  "
                "(goal >= 1000000); page thread busy %.0f ns per event\n",
                bestRate, bestBusyNs);

    // The engine's share: the same page code draining the same texts from a bare C API
    // function that takes them from memory, with no queue, no thread and no module behind it.
    std::vector<std::string> texts;
    texts.reserve(events);
    for (int i = 0; i < events; ++i)
        texts.push_back("bench\ftick\f" + std::to_string(i));
    bareTexts = &texts;
    JSStringRef bareName = JSStringCreateWithUTF8CString("bareNext");
    JSContextRef raw = jscContextGetJSContext(c);
    JSObjectSetProperty(raw, JSContextGetGlobalObject(raw), bareName,
                        JSObjectMakeFunctionWithCallback(raw, bareName, bareNext),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(bareName);
    g_object_unref(jsc_context_evaluate(c, R"(
        function bareDrain() {
            for (var e = bareNext(); e !== ""; e = bareNext()) {
                var f = e.split("\f"); var m = $native[f[0]];
                var h = m && m.event[f[1]]; if (h) h(f[2]);
            }
        })",
                                        -1));
    double bareRate = 0;
    for (int run = 0; run < 3; ++run) {
        bareIndex = 0;
        g_object_unref(jsc_context_evaluate(c, "handled = 0;", -1));
        bareRate = std::max(bareRate, events / secondsOf(c, "bareDrain()"));
    }
    std::printf("the same page code over a bare C API function handing out the same texts "
                "from memory: %.0f per second, best of 3\n",
                bareRate);

    tracker.remove(c);
    binding.reset();
    g_object_unref(c);
    registry.reset();
    return 0;
}
