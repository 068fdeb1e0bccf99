#include "bridge/_CefApp.h"

#include "bridge/ContextBinder.h"
#include "bridge/JscEventTrigger.h"
#include "modules/ModuleTable.h"

namespace orvant {

_CefApp::_CefApp(const TriggerFactory& makeTrigger)
    : queue_(std::make_unique<EventQueue>(
          makeTrigger ? makeTrigger(tracker_) : std::make_shared<JscEventTrigger>(tracker_))),
      registry_(std::make_shared<NativeObjects>(*queue_, serviceGroups())) {}

_CefApp::~_CefApp() {
    registry_.reset();
    queue_.reset();
}

void _CefApp::contextCreated(JSCContext* context, JSContextRef raw,
                             const std::shared_ptr<BrowserLink>& browser) {
    if (shuttingDown_ || !registry_)
        return;
    tracker_.add(context, raw);
    bindContext(raw, registry_, browser);
}

void _CefApp::contextReleased(JSCContext* context) {
    tracker_.remove(context);
    if (shuttingDown_ && registry_)
        registry_.reset();
}

bool _CefApp::messageReceived(const std::string& name, const std::vector<std::string>& args) {
    if (name == "cef_shutdown") {
        shuttingDown_ = true;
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
