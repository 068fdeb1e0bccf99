#pragma once

#include "bridge/ContextTracker.h"
#include "core/EventTrigger.h"
#include "core/GLibHandle.h"

namespace orvant {

// Wakes a page by evaluating "window.$event.trigger()" in its context, from an idle task on
// the render thread's default main context.
class JscEventTrigger : public EventTrigger {
public:
    explicit JscEventTrigger(const ContextTracker& tracker) : tracker_(tracker) {}
    ~JscEventTrigger() override;

    void takeCurrentContext() override;
    void clearContext() override;
    bool hasContext() const override { return static_cast<bool>(context_); }
    void schedule() override;
    void fire() override;

private:
    const ContextTracker& tracker_;
    GObjectRef<JSCContext> context_;
};

} // namespace orvant
