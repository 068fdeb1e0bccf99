#pragma once

#include "core/EventQueue.h"
#include "net/TCPIPClientDelegate.h"

namespace orvant {

// Turns what one tcpip connection reports into "tcpip" events with its fd; its reader waits
// for room in the queue.
class _TCPIPClientDelegate : public TCPIPClientDelegate {
public:
    _TCPIPClientDelegate(int fd, EventQueue& queue) : fd_(fd), queue_(queue) {}

    void read(const std::uint8_t* data, std::size_t length) override;
    void closed() override;
    const EventRoom* room() const override { return &queue_.room(); }

private:
    int fd_;
    EventQueue& queue_;
};

} // namespace orvant
