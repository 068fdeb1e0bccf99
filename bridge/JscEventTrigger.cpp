#include "bridge/JscEventTrigger.h"

#include "bridge/CallingContext.h"
#include "core/SanitizerHints.h"

#include <jsc/jsc.h>

namespace orvant {

JscEventTrigger::~JscEventTrigger() {
    clearContext();
}

void JscEventTrigger::takeCurrentContext() {
    JSCContext* current = tracker_.find(CallingContext::current());
    if (current)
        g_object_ref(current);
    clearContext();
    context_ = current;
}

void JscEventTrigger::clearContext() {
    if (context_)
        g_object_unref(context_);
    context_ = nullptr;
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
    if (!context_ || !tracker_.isLive(context_))
        return;
    JSCContext* context = context_;
    g_object_ref(context);
    JSCValue* value = jsc_context_evaluate(context, "window.$event.trigger()", -1);
    if (value)
        g_object_unref(value);
    jsc_context_clear_exception(context);
    g_object_unref(context);
}

} // namespace orvant
