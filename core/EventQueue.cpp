#include "core/EventQueue.h"

#include <algorithm>

namespace orvant {

namespace {
constexpr std::size_t kShort = 256;
// How far past the bound a source that cannot wait may go before it loses texts: the sources
// that wait stop at the bound, so their flood leaves this much room to the others.
constexpr std::size_t kDropFactor = 2;
} // namespace

EventQueue::DropReport::DropReport(EventQueue& queue,
                                   std::function<std::string(std::uint64_t lost)> report)
    : queue_(queue), report_(std::move(report)) {}

EventQueue::DropReport::~DropReport() {
    std::lock_guard guard(queue_.lock_);
    auto& losing = queue_.losing_;
    losing.erase(std::remove(losing.begin(), losing.end(), this), losing.end());
}

EventQueue::EventQueue(std::shared_ptr<EventTrigger> trigger) : trigger_(std::move(trigger)) {}

void EventQueue::Batch::add(std::string&& text) {
    textBytes += text.size();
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
    textBytes = 0;
}

bool EventQueue::overLocked(std::size_t factor) const {
    return queue_.entries.size() >= boundEvents_ * factor ||
           queue_.textBytes >= boundBytes_ * factor;
}

std::uint64_t EventQueue::appendLocked(std::string&& text) {
    queue_.add(std::move(text));
    const std::uint64_t number = ++posted_;
    if (room_.hasRoom() && overLocked(1))
        room_.close();
    if (trigger_->hasContext() && !pending_) {
        pending_ = true;
        trigger_->schedule();
    }
    return number;
}

void EventQueue::reportLocked(DropReport& drops) {
    std::uint64_t lost = drops.lost_;
    drops.lost_ = 0;
    appendLocked(drops.report_(lost));
}

std::uint64_t EventQueue::post(std::string text) {
    std::lock_guard guard(lock_);
    return appendLocked(std::move(text));
    // A short text is freed on the posting thread, outside the lock.
}

bool EventQueue::post(std::string text, DropReport& drops) {
    std::lock_guard guard(lock_);
    if (overLocked(kDropFactor)) {
        if (drops.lost_++ == 0)
            losing_.push_back(&drops);
        return false;
    }
    if (drops.lost_) {
        losing_.erase(std::remove(losing_.begin(), losing_.end(), &drops), losing_.end());
        reportLocked(drops);
    }
    appendLocked(std::move(text));
    return true;
}

void EventQueue::start(bool enable) {
    ORVANT_REQUIRE_OWNER(renderThread_);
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
    ORVANT_REQUIRE_OWNER(renderThread_);
    // The render thread takes the whole backlog at once, so a busy producer and the draining
    // page meet on the lock once per batch rather than once per event. Everything in `taken_`
    // is older than anything in `queue_`, and pending is cleared only when both are empty.
    if (handedOut_ == taken_.entries.size()) {
        taken_.clear();
        handedOut_ = 0;
        std::lock_guard guard(lock_);
        // Losses come after what their sources had queued, which is all in this batch.
        for (DropReport* drops : losing_)
            reportLocked(*drops);
        losing_.clear();
        if (queue_.entries.empty()) {
            pending_ = false;
            return {};
        }
        std::swap(taken_, queue_);
        if (!room_.hasRoom())
            room_.open();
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

void EventQueue::setBound(std::size_t events, std::size_t bytes) {
    std::lock_guard guard(lock_);
    boundEvents_ = events;
    boundBytes_ = bytes;
    if (overLocked(1) == room_.hasRoom()) {
        if (room_.hasRoom())
            room_.close();
        else
            room_.open();
    }
}

} // namespace orvant
