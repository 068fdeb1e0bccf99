#pragma once

#include <cstddef>
#include <cstdint>

namespace orvant {

class EventRoom;

// What a TCPIPClient reports. Both calls come on the client's reader thread.
class TCPIPClientDelegate {
public:
    virtual ~TCPIPClientDelegate() = default;
    // Bytes as one read delivered them, without framing.
    virtual void read(const std::uint8_t* data, std::size_t length) = 0;
    // Once, when the connection has ended; called while the client table is locked, just
    // before the client's slot is freed.
    virtual void closed() = 0;
    // The room of the queue that read() posts to: the reader reads nothing more while it is
    // closed. Null: never held back.
    virtual const EventRoom* room() const { return nullptr; }
};

} // namespace orvant
