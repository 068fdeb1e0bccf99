#pragma once

#include "bridge/ContextBinding.h"
#include "bridge/ContextTracker.h"
#include "core/BrowserLink.h"
#include "core/EventQueue.h"
#include "core/NativeObjects.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _JSCContext JSCContext;
typedef const struct OpaqueJSContext* JSContextRef;

namespace orvant {

// The render-process side of the application: the event queue and registry of this web
// process, binding of trusted contexts, and the messages from the browser process.
// The name is kept from the embedded-browser design; here it is the web extension's object.
class _CefApp {
public:
    // Makes the event queue's trigger over the live contexts; a JscEventTrigger unless a test
    // wants to watch the wake-ups.
    using TriggerFactory = std::function<std::shared_ptr<EventTrigger>(const ContextTracker&)>;

    explicit _CefApp(const TriggerFactory& makeTrigger = {});
    ~_CefApp();
    _CefApp(const _CefApp&) = delete;
    _CefApp& operator=(const _CefApp&) = delete;

    EventQueue& eventQueue() { return *queue_; }
    // Empty once the registry has ended after shutdown.
    const std::shared_ptr<NativeObjects>& registry() const { return registry_; }
    ContextTracker& contexts() { return tracker_; }
    bool shuttingDown() const { return shuttingDown_; }

    // A new context, with its C API form: binds the modules unless shutting down.
    void contextCreated(JSCContext* context, JSContextRef raw,
                        const std::shared_ptr<BrowserLink>& browser);
    // A context whose document went away: its functions stop reaching the modules, and the
    // first one after shutdown ends the registry.
    void contextReleased(JSCContext* context);
    // Binds one more module into a bound context (tests' own modules); nothing when unbound.
    void bindModule(JSCContext* context, const std::shared_ptr<NativeCall>& module);

    // Returns whether the message was handled.
    bool messageReceived(const std::string& name, const std::vector<std::string>& args);

private:
    ContextTracker tracker_;
    std::unique_ptr<EventQueue> queue_;
    std::shared_ptr<NativeObjects> registry_;
    struct Bound {
        JSContextRef raw;
        std::unique_ptr<ContextBinding> binding;
    };
    std::map<JSCContext*, Bound> bindings_;
    bool shuttingDown_ = false;
};

} // namespace orvant
