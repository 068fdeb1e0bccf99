#include "bridge/JscEventTrigger.h"

#include "bridge/CallingContext.h"
#include "core/SanitizerHints.h"

#include <jsc/jsc.h>

namespace orvant {

JscEventTrigger::~JscEventTrigger() {
    clearContext();
}

void JscEventTrigger::takeCurrentContext() {
    // The new one is held before the old one goes.
    context_ = GObjectRef<JSCContext>::share(tracker_.find(CallingContext::current()));
}

void JscEventTrigger::clearContext() {
    context_.reset();
}

void JscEventTrigger::schedule() {
    // g_idle_add, not g_main_context_invoke: the latter may run the task at once, on the
    // posting thread and under the queue's lock.
    auto* keep = new std::shared_ptr<EventTrigger>(shared_from_this());
    ORVANT_HANDOFF_RELEASE(keep);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            ORVANT_HANDOFF_ACQUIRE(data);
            (*static_cast<std::shared_ptr<EventTrigger>*>(data))->fire();
            return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<EventTrigger>*>(data); });
}

void JscEventTrigger::fire() {
    if (!context_ || !tracker_.isLive(context_.get()))
        return;
    // Held for the call: the page may let go of its context inside it.
    const GObjectRef<JSCContext> context = context_;
    GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), "window.$event.trigger()", -1));
    jsc_context_clear_exception(context.get());
}

} // namespace orvant
