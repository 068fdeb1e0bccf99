#pragma once

#include <memory>

namespace orvant {

// Wakes the page that started delivery. The queue calls these under its lock; fire() runs
// later on the render thread, outside the lock.
class EventTrigger : public std::enable_shared_from_this<EventTrigger> {
public:
    virtual ~EventTrigger() = default;

    // Holds the context of the script running now (the caller of $$app.startevent).
    virtual void takeCurrentContext() = 0;
    virtual void clearContext() = 0;
    virtual bool hasContext() const = 0;

    // Posts one fire() onto the render thread; the task keeps the trigger alive.
    virtual void schedule() = 0;
    virtual void fire() = 0;
};

} // namespace orvant
