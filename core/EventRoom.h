#pragma once

#include <atomic>

namespace orvant {

// Whether the page's event queue has room, for a source that can wait (a socket reader): it
// calls wait() before each read, so while the page is behind it stops reading and the peer is
// slowed by TCP's own flow control instead of the queue growing. The signal is an eventfd that
// is readable while there is room, so wait() also watches the source's own stop descriptor and
// a reader that is held back still ends at once on close or teardown.
//
// Threads: the queue opens and closes the room under its lock; hasRoom and wait from any
// thread. Never waited for on the render thread, which is the one that makes room.
class EventRoom {
public:
    EventRoom();
    ~EventRoom();
    EventRoom(const EventRoom&) = delete;
    EventRoom& operator=(const EventRoom&) = delete;

    bool hasRoom() const { return room_.load(std::memory_order_acquire); }

    enum class Wait { Room, Stopped, TimedOut };
    // Returns Room at once while there is room; else waits until there is, until `stop`
    // shows one of `stopEvents` (or an error or hang-up, which poll always reports), or until
    // `milliseconds` have passed (-1: no limit).
    Wait wait(int stop, short stopEvents, int milliseconds = -1) const;

private:
    friend class EventQueue;
    // Called at the changes only, under the queue's lock.
    void open();
    void close();

    int fd_ = -1;
    std::atomic<bool> room_{true};
};

} // namespace orvant
