#pragma once

#include <cstddef>
#include <cstdint>

namespace orvant {

class EventRoom;

// What a TCPIPClient reports. read() and closed() come on the client's reader thread;
// closedTaken() on the client table's owner thread, under the table's lock.
class TCPIPClientDelegate {
public:
    virtual ~TCPIPClientDelegate() = default;
    // Bytes as one read delivered them, without framing.
    virtual void read(const std::uint8_t* data, std::size_t length) = 0;
    // Once, when the connection has ended; called while the client table is locked.
    virtual void closed() = 0;
    // Whether the reader of the reports has taken the closed() report. Until then the
    // connection's number stays in use, so a new connection is not given the old one's
    // last reports. Asked only after closed().
    virtual bool closedTaken() { return true; }
    // The room of the queue that read() posts to: the reader reads nothing more while it is
    // closed. Null: never held back.
    virtual const EventRoom* room() const { return nullptr; }
};

} // namespace orvant
