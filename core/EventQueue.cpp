#include "core/EventQueue.h"

namespace orvant {

namespace {
constexpr std::size_t kShort = 256;
} // namespace

EventQueue::EventQueue(std::shared_ptr<EventTrigger> trigger) : trigger_(std::move(trigger)) {}

void EventQueue::Batch::add(std::string&& text) {
    if (text.size() <= kShort) {
        entries.push_back({bytes.size(), text.size(), false});
        bytes.append(text);
    } else {
        entries.push_back({whole.size(), 0, true});
        whole.push_back(std::move(text));
    }
}

void EventQueue::Batch::clear() {
    // The buffers serve the next batch unless a burst made them large.
    constexpr std::size_t kKeep = std::size_t{1} << 20;
    if (bytes.capacity() > kKeep || entries.capacity() * sizeof(Entry) > kKeep) {
        std::string().swap(bytes);
        std::vector<Entry>().swap(entries);
    } else {
        bytes.clear();
        entries.clear();
    }
    std::vector<std::string>().swap(whole);
}

std::uint64_t EventQueue::post(std::string text) {
    std::uint64_t number;
    {
        std::lock_guard guard(lock_);
        queue_.add(std::move(text));
        number = ++posted_;
        if (trigger_->hasContext() && !pending_) {
            pending_ = true;
            trigger_->schedule();
        }
    }
    // A short text is freed here, on the posting thread, outside the lock.
    return number;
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
    if (handedOut_ == taken_.entries.size()) {
        taken_.clear();
        handedOut_ = 0;
        std::lock_guard guard(lock_);
        if (queue_.entries.empty()) {
            pending_ = false;
            return {};
        }
        std::swap(taken_, queue_);
    }
    const Batch::Entry& entry = taken_.entries[handedOut_++];
    ++handedOutTotal_;
    if (entry.isWhole)
        return std::move(taken_.whole[entry.at]);
    return taken_.bytes.substr(entry.at, entry.size);
}

bool EventQueue::deliveryPending() const {
    std::lock_guard guard(lock_);
    return pending_;
}

} // namespace orvant
