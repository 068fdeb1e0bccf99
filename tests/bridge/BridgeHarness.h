#pragma once

#include "bridge/ContextBinding.h"
#include "bridge/JscEventTrigger.h"
#include "bridge/_CefApp.h"
#include "core/EventQueue.h"
#include "core/NativeObjects.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TempHome.h"

// JavaScriptCore's accessor for the C API context behind a JSCContext: exported by the library
// though not in its GLib headers. A web page's frame hands out both forms; a bare context only
// this one.
JSGlobalContextRef jscContextGetJSContext(JSCContext* context);

namespace orvant::test {

// Whether the process's resident size tells what the code holds: AddressSanitizer keeps freed
// memory in quarantine, hundreds of MB of it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentSizeTells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kResidentSizeTells = false;
#else
inline constexpr bool kResidentSizeTells = true;
#endif
#else
inline constexpr bool kResidentSizeTells = true;
#endif

// Messages a page sent to the browser process.
class RecordingBrowserLink : public BrowserLink {
public:
    struct Message {
        std::string name;
        std::vector<std::string> args;
    };
    void send(const std::string& name, const std::vector<std::string>& args) override {
        messages.push_back({name, args});
    }
    std::vector<Message> messages;
};

// Counts wake-ups that are scheduled and not yet run.
class CountingTrigger : public JscEventTrigger {
public:
    using JscEventTrigger::JscEventTrigger;
    void schedule() override {
        int n = ++outstanding;
        for (int m = maxOutstanding; n > m && !maxOutstanding.compare_exchange_weak(m, n);) {
        }
        ++scheduled;
        JscEventTrigger::schedule();
    }
    void fire() override {
        --outstanding;
        JscEventTrigger::fire();
    }
    std::atomic<int> outstanding{0};
    std::atomic<int> maxOutstanding{0};
    std::atomic<int> scheduled{0};
};

// One render process without a window: the web extension's _CefApp with bare script contexts,
// created, released and sent messages as the extension does for a page's frames.
class BridgeHarness {
public:
    BridgeHarness();
    ~BridgeHarness();

    // A new context with "window" pointing at its global object, and every module bound
    // unless the process is shutting down.
    JSCContext* newContext();
    void releaseContext(JSCContext* context);
    // A message from the browser process; returns whether it was handled.
    bool message(const std::string& name, const std::vector<std::string>& args = {});

    // Evaluates in the context; returns the value as text, or "throw:<message>".
    std::string eval(JSCContext* context, const std::string& script);
    std::string eval(const std::string& script) { return eval(main(), script); }
    JSCContext* main();
    static JSContextRef raw(JSCContext* context) { return jscContextGetJSContext(context); }

    // Runs pending main-loop work (wake-ups) until idle, or until `until` holds.
    void pump();
    bool pumpUntil(const std::function<bool()>& until,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

    _CefApp& app() { return *app_; }
    EventQueue& queue() { return app_->eventQueue(); }
    CountingTrigger& trigger() { return *trigger_; }
    NativeObjects& registry() { return *app_->registry(); }
    const std::shared_ptr<NativeObjects>& registryPtr() { return app_->registry(); }
    RecordingBrowserLink& browser() { return *browser_; }

private:
    TempHome home_;
    std::shared_ptr<CountingTrigger> trigger_;
    std::unique_ptr<_CefApp> app_;
    std::shared_ptr<RecordingBrowserLink> browser_;
    std::vector<JSCContext*> contexts_;
    JSCVirtualMachine* vm_;
};

} // namespace orvant::test
