#pragma once

#include "core/EventQueue.h"
#include "net/TCPIPClientDelegate.h"

namespace orvant {

// Turns what one tcpip connection reports into "tcpip" events with its fd.
class _TCPIPClientDelegate : public TCPIPClientDelegate {
public:
    _TCPIPClientDelegate(int fd, EventQueue& queue) : fd_(fd), queue_(queue) {}

    void read(const std::uint8_t* data, std::size_t length) override;
    void closed() override;

private:
    int fd_;
    EventQueue& queue_;
};

} // namespace orvant
