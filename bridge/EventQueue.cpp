/*
 * Queues event texts for the page, which takes them through next() until an empty string tells it
 * to stop. One lock covers the queue, the pending flag and the calls to the trigger.
 */
#include "bridge/EventQueue.h"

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
    std::lock_guard guard(lock_);
    if (queue_.empty()) {
        // Cleared only on finding the queue empty: posts made during a drain just append, and the
        // first one after it schedules again.
        pending_ = false;
        return {};
    }
    std::string head = std::move(queue_.front());
    queue_.pop_front();
    return head;
}

bool EventQueue::deliveryPending() const {
    std::lock_guard guard(lock_);
    return pending_;
}

} // namespace orvant
