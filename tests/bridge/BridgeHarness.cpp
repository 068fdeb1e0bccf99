/*
 * Runs a _CefApp inside the test process, with script contexts that share one virtual machine and
 * a recording link in place of the browser. Main-loop work runs when a test calls pump() or
 * pumpUntil(), which lets tests look at the state before and after a wake-up.
 */
#include "BridgeHarness.h"

#include "TimeScale.h"

#include <algorithm>
#include <thread>

namespace orvant::test {

BridgeHarness::BridgeHarness()
    : app_(std::make_unique<_CefApp>([this](const ContextTracker& tracker) {
          // Keeps a share of the trigger for the tests to read its counts. trigger_ is declared
          // before app_, so it is already constructed even if this runs inside the _CefApp
          // constructor.
          trigger_ = std::make_shared<CountingTrigger>(tracker);
          return trigger_;
      })),
      browser_(std::make_shared<RecordingBrowserLink>()), vm_(jsc_virtual_machine_new()) {}

BridgeHarness::~BridgeHarness() {
    pump();
    // As the process ends: the pages go, then the application with its registry and queue.
    for (JSCContext* c : contexts_) {
        app_->contextReleased(c);
        g_object_unref(c);
    }
    pump();
    // Reset by hand, because as a member it would otherwise outlive the virtual machine reference
    // dropped below.
    app_.reset();
    g_object_unref(vm_);
}

JSCContext* BridgeHarness::newContext() {
    JSCContext* context = jsc_context_new_with_virtual_machine(vm_);
    JSCValue* v = jsc_context_evaluate(context, "var window = this;", -1);
    g_object_unref(v);
    app_->contextCreated(context, raw(context), browser_);
    contexts_.push_back(context);
    return context;
}

bool BridgeHarness::message(const std::string& name, const std::vector<std::string>& args) {
    return app_->messageReceived(name, args);
}

void BridgeHarness::releaseContext(JSCContext* context) {
    app_->contextReleased(context);
    // Forgetting the context keeps the destructor from releasing it twice. If it was the first,
    // the next one becomes main().
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), context), contexts_.end());
    g_object_unref(context);
}

JSCContext* BridgeHarness::main() {
    if (contexts_.empty())
        newContext();
    return contexts_.front();
}

std::string BridgeHarness::eval(JSCContext* context, const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    std::string out;
    if (JSCException* e = jsc_context_get_exception(context)) {
        out = std::string("throw:") + jsc_exception_get_message(e);
        // Cleared so that the next eval() does not report this exception again.
        jsc_context_clear_exception(context);
    } else if (jsc_value_is_undefined(value)) {
        out = "undefined";
    } else {
        char* s = jsc_value_to_string(value);
        out = s ? s : "";
        g_free(s);
    }
    g_object_unref(value);
    return out;
}

void BridgeHarness::pump() {
    // FALSE means do not block, so the loop ends once nothing is ready.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

bool BridgeHarness::pumpUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + scaled(limit);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero limit. The sleep happens only when no work was ready.
    while (!until()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace orvant::test
