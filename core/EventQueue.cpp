#include "core/EventQueue.h"

namespace orvant {

EventQueue::EventQueue(std::shared_ptr<EventTrigger> trigger) : trigger_(std::move(trigger)) {}

void EventQueue::post(std::string text) {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(text));
    if (trigger_->hasContext() && !pending_) {
        pending_ = true;
        trigger_->schedule();
    }
}

void EventQueue::start(bool enable) {
    std::lock_guard guard(lock_);
    pending_ = enable;
    if (enable) {
        trigger_->takeCurrentContext();
        trigger_->schedule();
    } else {
        trigger_->clearContext();
    }
}

std::string EventQueue::next() {
    // The render thread takes the whole backlog at once, so a busy producer and the draining
    // page meet on the lock once per batch rather than once per event. Everything in `taken_`
    // is older than anything in `queue_`, and pending is cleared only when both are empty.
    if (taken_.empty()) {
        std::lock_guard guard(lock_);
        if (queue_.empty()) {
            pending_ = false;
            return {};
        }
        taken_.swap(queue_);
    }
    std::string head = std::move(taken_.front());
    taken_.pop_front();
    return head;
}

bool EventQueue::deliveryPending() const {
    std::lock_guard guard(lock_);
    return pending_;
}

} // namespace orvant
