#pragma once

#include "core/EventTrigger.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace orvant {

// The one queue of event strings per render process. post() from any thread; start(),
// next() and the application name on the render thread only.
class EventQueue {
public:
    explicit EventQueue(std::shared_ptr<EventTrigger> trigger);

    void post(std::string text);
    void start(bool enable);
    std::string next();

    const std::string& appName() const { return appName_; }
    void setAppName(std::string name) { appName_ = std::move(name); }

    // For tests and benchmarks: whether a wake-up is scheduled or a drain is running.
    bool deliveryPending() const;

private:
    mutable std::mutex lock_;
    std::deque<std::string> queue_;
    std::deque<std::string> taken_; // render thread only
    std::shared_ptr<EventTrigger> trigger_;
    bool pending_ = false;
    std::string appName_ = "unknown";
};

} // namespace orvant
