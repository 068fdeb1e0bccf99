/*
 * Ties the parts together for one process: contexts are tracked and bound as they come, unbound as
 * they go, and browser messages feed the event queue. After cef_shutdown no new context is bound.
 */
#include "bridge/_CefApp.h"

#include "bridge/JscEventTrigger.h"
#include "modules/ModuleTable.h"

namespace orvant {

_CefApp::_CefApp(const TriggerFactory& makeTrigger)
    : queue_(std::make_unique<EventQueue>(
          makeTrigger ? makeTrigger(tracker_) : std::make_shared<JscEventTrigger>(tracker_))),
      registry_(std::make_shared<NativeObjects>(*queue_, serviceGroups())) {}

_CefApp::~_CefApp() {
    // The registry was built on a reference to the queue, and the bindings were given the
    // registry, so users go before what they use.
    bindings_.clear();
    registry_.reset();
    queue_.reset();
}

void _CefApp::contextCreated(JSCContext* context, JSContextRef raw,
                             const std::shared_ptr<BrowserLink>& browser) {
    if (shuttingDown_ || !registry_)
        return;
    tracker_.add(context, raw);
    bindings_[context] = Bound{raw, bindContext(raw, context, registry_, browser)};
}

void _CefApp::contextReleased(JSCContext* context) {
    // Untracked first, so the context no longer counts as live while its binding is torn down.
    tracker_.remove(context);
    bindings_.erase(context);
    // The first release after shutdown drops this object's reference to the registry, and
    // bindModule() does nothing from then on.
    if (shuttingDown_ && registry_)
        registry_.reset();
}

void _CefApp::bindModule(JSCContext* context, const std::shared_ptr<NativeCall>& module) {
    auto it = bindings_.find(context);
    if (it != bindings_.end() && registry_)
        it->second.binding->bindModule(it->second.raw, module, registry_);
}

bool _CefApp::messageReceived(const std::string& name, const std::vector<std::string>& args) {
    if (name == "cef_shutdown") {
        shuttingDown_ = true;
        // False although the flag was set: the caller sees the message as not handled.
        return false;
    }
    if (name == "cef_app_name") {
        queue_->setAppName(args.empty() ? std::string() : args[0]);
        return true;
    }
    if (name == "cef_post_event") {
        // The browser never sends an empty one; an empty event would stop the page's drain.
        if (!args.empty() && !args[0].empty())
            queue_->post(args[0]);
        return true;
    }
    return false;
}

} // namespace orvant
