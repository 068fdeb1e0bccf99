#pragma once

#include "core/EventRoom.h"
#include "core/EventTrigger.h"
#include "core/ThreadOwner.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvant {

// The one queue of event strings per render process. post() from any thread; start(),
// next(), handedOut() and the application name on the render thread only.
//
// The queue is bounded, so a peer that sends faster than the page takes cannot fill the
// memory. A source that can wait (a socket reader) waits on room() before each read and reads
// nothing more while the queue holds the bound: it runs over by at most one read, and loses
// nothing. A source that cannot wait (a MIDI callback) posts with a DropReport: its texts are
// queued up to twice the bound and lost beyond it, and the report tells the page how many.
// Other posts (the render thread's own, and sources that post seldom) are always queued, so
// the render thread, which makes the room, is never held.
class EventQueue {
public:
    // The bound: 32,768 events are well under a second of the page's work even for the
    // smallest ones, and 4 MiB of text are 16 whole tcpip reads (128 KiB as hexadecimal text).
    // The page takes the queue a batch at a time, so at most one more batch is in its hands.
    static constexpr std::size_t kRoomEvents = 32768;
    static constexpr std::size_t kRoomBytes = std::size_t{4} << 20;

    // What one source that cannot wait has lost to a full queue. The one event that tells the
    // page, made by `report` from the count, comes after every text the source had queued before
    // the loss and before any it queues after it: it is queued when the page takes the batch
    // that had no room (at the latest, before the source's next text that fits). The count is
    // kept under the queue's lock.
    class DropReport {
    public:
        DropReport(EventQueue& queue, std::function<std::string(std::uint64_t lost)> report);
        // Losses not reported by then are forgotten.
        ~DropReport();
        DropReport(const DropReport&) = delete;
        DropReport& operator=(const DropReport&) = delete;

    private:
        friend class EventQueue;
        EventQueue& queue_;
        std::function<std::string(std::uint64_t)> report_;
        std::uint64_t lost_ = 0;
    };

    explicit EventQueue(std::shared_ptr<EventTrigger> trigger);

    // Always queued. Answers the text's number in posting order, from 1 on: the page has taken
    // the text once handedOut() has reached it. Drop reports are numbered too.
    std::uint64_t post(std::string text);
    // Queued unless the queue holds twice the bound; then counted in `drops` and false.
    bool post(std::string text, DropReport& drops);
    void start(bool enable);
    std::string next();
    // How many texts next() has given to the page so far.
    std::uint64_t handedOut() const {
        ORVANT_REQUIRE_OWNER(renderThread_);
        return handedOutTotal_;
    }

    // Open while the queue holds less than the bound.
    const EventRoom& room() const { return room_; }

    const std::string& appName() const {
        ORVANT_REQUIRE_OWNER(renderThread_);
        return appName_;
    }
    void setAppName(std::string name) {
        ORVANT_REQUIRE_OWNER(renderThread_);
        appName_ = std::move(name);
    }

    // For tests and benchmarks: whether a wake-up is scheduled or a drain is running.
    bool deliveryPending() const;
    // For tests: a smaller bound.
    void setBound(std::size_t events, std::size_t bytes);

private:
    // Texts in posting order. Short ones are copied back to back into `bytes`, so their memory
    // is made and freed by the thread that posted them and the batch's buffers are reused;
    // long ones are moved in whole, as copying them would cost more than their allocation.
    struct Batch {
        struct Entry {
            std::size_t at;   // offset in `bytes`, or index in `whole`
            std::size_t size; // bytes of a short text
            bool isWhole;
        };
        std::vector<Entry> entries;
        std::string bytes;
        std::vector<std::string> whole;
        std::size_t textBytes = 0; // of every text, short or whole
        void add(std::string&& text);
        void clear();
    };

    // Under the lock.
    std::uint64_t appendLocked(std::string&& text);
    bool overLocked(std::size_t factor) const;
    void reportLocked(DropReport& drops);

    mutable std::mutex lock_;
    Batch queue_;
    Batch taken_;                      // render thread only
    std::size_t handedOut_ = 0;        // entries of taken_ already given to the page
    std::uint64_t posted_ = 0;         // under lock_
    std::uint64_t handedOutTotal_ = 0; // render thread only
    std::shared_ptr<EventTrigger> trigger_;
    bool pending_ = false;
    std::size_t boundEvents_ = kRoomEvents;
    std::size_t boundBytes_ = kRoomBytes;
    EventRoom room_;
    std::vector<DropReport*> losing_; // reports with losses not yet told
    std::string appName_ = "unknown";
    [[no_unique_address]] ThreadOwner renderThread_;
};

} // namespace orvant
