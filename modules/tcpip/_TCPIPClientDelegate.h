#pragma once

#include "core/EventQueue.h"
#include "net/TCPIPClientDelegate.h"

#include <atomic>
#include <cstdint>

namespace orvant {

// Turns what one tcpip connection reports into "tcpip" events with its fd; its reader waits
// for room in the queue. The fd is taken again only once the page has drained the "closed"
// event from the queue.
class _TCPIPClientDelegate : public TCPIPClientDelegate {
public:
    _TCPIPClientDelegate(int fd, EventQueue& queue) : fd_(fd), queue_(queue) {}

    void read(const std::uint8_t* data, std::size_t length) override;
    void closed() override;
    // Render thread, as the queue's count of handed-out events is.
    bool closedTaken() override;
    const EventRoom* room() const override { return &queue_.room(); }

private:
    int fd_;
    EventQueue& queue_;
    // The "closed" event's number in the queue; written by the reader and read by the render
    // thread, both under the client table's lock.
    std::atomic<std::uint64_t> closedEvent_{0};
};

} // namespace orvant
