// Cost of one bridge call against the honest floor, a function of JavaScriptCore's C API in the
// same process giving the same answer, and events per second from a worker thread's post to the
// page's handler against the same page code over such a function. Program and floor run in
// turns over several rounds; each figure is printed as min / median / max, goals are checked on
// the median, and the program exits 1 when one is missed.
//
//   build/bench/bench_bridge [calls|events]      (ORVANT_BENCH_ROUNDS=n, default 7)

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
#include <cstdlib>
#include <string>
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

// The floor: a function of JavaScriptCore's C API, the engine's own way to call native code,
// doing what the JavaScript caller sees of "hello": a short text back, or the text it was given.
// Its constant text is made once, as such a function would keep it: a true lower bound of a
// bridge call that answers the same text every time.
JSValueRef bareHello(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                     const JSValueRef arguments[], JSValueRef* exception) {
    static JSStringRef const hello = JSStringCreateWithUTF8CString("hello");
    if (count == 0)
        return JSValueMakeString(context, hello);
    JSStringRef s = JSValueToStringCopy(context, arguments[0], exception);
    if (!s)
        return JSValueMakeUndefined(context);
    JSValueRef value = JSValueMakeString(context, s);
    JSStringRelease(s);
    return value;
}

void setFunction(JSContextRef context, const char* name, JSObjectCallAsFunctionCallback call) {
    JSStringRef text = JSStringCreateWithUTF8CString(name);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), text,
                        JSObjectMakeFunctionWithCallback(context, text, call),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(text);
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

struct Spread {
    double min, median, max;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void printSpread(const char* label, Spread s, const char* unit) {
    std::printf("  %-44s min %8.2f  median %8.2f  max %8.2f %s\n", label, s.min, s.median, s.max,
                unit);
}

} // namespace

int main(int argc, char** argv) {
    // "events" runs only (b), for profiling the event path; "calls" only (a).
    bool eventsOnly = argc > 1 && std::string(argv[1]) == "events";
    bool callsOnly = argc > 1 && std::string(argv[1]) == "calls";
    const int rounds = std::getenv("ORVANT_BENCH_ROUNDS")
                           ? std::max(3, std::atoi(std::getenv("ORVANT_BENCH_ROUNDS")))
                           : 7;
    ContextTracker tracker;
    EventQueue queue(std::make_shared<JscEventTrigger>(tracker));
    auto registry = std::make_shared<NativeObjects>(queue, serviceGroups());
    JSCContext* c = jsc_context_new();
    JSContextRef raw = jscContextGetJSContext(c);
    tracker.add(c, jscContextGetJSContext(c));
    g_object_unref(jsc_context_evaluate(c, "var window = this;", -1));
    auto binding = bindContext(jscContextGetJSContext(c), c, registry, nullptr);
    binding->bindModule(jscContextGetJSContext(c), std::make_shared<NativeCall_bench>(*registry),
                        registry);
    setFunction(raw, "bareHello", &bareHello);
    bool met = true;

    // (a) one call returning a short text, with and without one text argument, each against
    // the C API function giving the same answer; the two run in turns, round after round.
    struct Pair {
        const char* label;
        const char* bridge;
        const char* floor;
        double goal;
        std::vector<double> bridgeNs, floorNs, ratios;
    };
    std::vector<Pair> pairs = {
        {"no argument", "$$bench.hello()", "bareHello()", 1.1, {}, {}, {}},
        {"one text argument", "$$bench.hello('abc')", "bareHello('abc')", 1.3, {}, {}, {}},
        {"no argument, text method", "$$bench.text()", "bareHello()", 1.1, {}, {}, {}},
    };
    const int calls = 1000000;
    char script[256];
    auto perCall = [&](const char* body) {
        std::snprintf(script, sizeof script,
                      "(function(){var s;for(var i=0;i<%d;++i)s=%s;return s;})()", calls, body);
        return secondsOf(c, script) / calls * 1e9;
    };
    if (!eventsOnly) {
        for (auto& p : pairs) { // warm both up before the first round
            perCall(p.bridge);
            perCall(p.floor);
        }
        for (int round = 0; round < rounds; ++round)
            for (auto& p : pairs) {
                // Which one goes first changes every round.
                double b = 0, f = 0;
                if (round % 2 == 0) {
                    b = perCall(p.bridge);
                    f = perCall(p.floor);
                } else {
                    f = perCall(p.floor);
                    b = perCall(p.bridge);
                }
                p.bridgeNs.push_back(b);
                p.floorNs.push_back(f);
                p.ratios.push_back(b / f);
            }
        std::printf("(a) one bridge call against a C API JavaScriptCore function giving the same "
                    "answer, in the same process; %d paired rounds of %d calls\n",
                    rounds, calls);
        for (auto& p : pairs) {
            Spread r = spread(p.ratios);
            bool ok = r.median <= p.goal;
            met = met && ok;
            std::printf("  %s: %s against %s\n", p.label, p.bridge, p.floor);
            printSpread("bridge call", spread(p.bridgeNs), "ns");
            printSpread("floor (C API function)", spread(p.floorNs), "ns");
            printSpread("ratio", r, "x");
            std::printf("  goal: median ratio <= %.1f: %s\n", p.goal, ok ? "met" : "MISSED");
        }
    }

    if (callsOnly) {
        tracker.remove(c);
        binding.reset();
        g_object_unref(c);
        std::printf("bridge calls: %s\n", met ? "every goal met" : "a goal was MISSED");
        return met ? 0 : 1;
    }

    // (b) events from a worker thread to the page's handler, against the same page code draining
    // the same texts from a C API function that takes them from memory, with no queue, no thread
    // and no module behind it (the engine's share, a lower bound of the same page work).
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
        function bareDrain() {
            for (var e = bareNext(); e !== ""; e = bareNext()) {
                var f = e.split("\f"); var m = $native[f[0]];
                var h = m && m.event[f[1]]; if (h) h(f[2]);
            }
        }
        $$app.startevent(true);)",
                                        -1));
    setFunction(raw, "bareNext", &bareNext);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::vector<std::string> texts;
    texts.reserve(events);
    for (int i = 0; i < events; ++i)
        texts.push_back("bench\ftick\f" + std::to_string(i));
    bareTexts = &texts;
    auto queued = [&](double& busyNs) {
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
        busyNs = (threadSeconds() - busy0) / events * 1e9;
        producer.join();
        return events / std::chrono::duration<double>(t1 - t0).count();
    };
    auto bare = [&] {
        bareIndex = 0;
        g_object_unref(jsc_context_evaluate(c, "handled = 0;", -1));
        return events / secondsOf(c, "bareDrain()");
    };
    std::vector<double> rates, bareRates, ratios, busy;
    for (int round = 0; round < rounds; ++round) {
        double b = 0, r = 0, f = 0;
        if (round % 2 == 0) {
            r = queued(b);
            f = bare();
        } else {
            f = bare();
            r = queued(b);
        }
        rates.push_back(r / 1e3);
        bareRates.push_back(f / 1e3);
        ratios.push_back(r / f);
        busy.push_back(b);
    }
    const double eventGoal = 1000000;
    Spread rate = spread(rates);
    bool eventsMet = rate.median * 1e3 >= eventGoal;
    met = met && eventsMet;
    std::printf("(b) events from a worker thread to the page handler, %d paired rounds of %d "
                "events\n",
                rounds, events);
    printSpread("through the event queue", rate, "thousand/s");
    printSpread("floor (same page code over a C API function)", spread(bareRates), "thousand/s");
    printSpread("ratio (queue / floor)", spread(ratios), "x");
    printSpread("page thread busy per event", spread(busy), "ns");
    std::printf("  goal: median >= %.0f per second (a rate, as set for the event path): %s\n",
                eventGoal, eventsMet ? "met" : "MISSED");

    tracker.remove(c);
    binding.reset();
    g_object_unref(c);
    registry.reset();
    std::printf("bridge: %s\n", met ? "every goal met" : "a goal was MISSED");
    return met ? 0 : 1;
}
