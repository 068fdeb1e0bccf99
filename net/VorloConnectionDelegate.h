#pragma once

#include "net/VorloDevice.h"

namespace orvant {

class EventRoom;

// What a VorloConnection reports about its link, each with the current device. Every call
// comes on the link thread; the base does nothing.
class VorloConnectionDelegate {
public:
    virtual ~VorloConnectionDelegate() = default;
    virtual void connectFailed(const VorloDevice&) {}
    virtual void connected(const VorloDevice&) {}
    virtual void closed(const VorloDevice&) {}
    virtual void linkError(const VorloDevice&) {}
    // The room of the queue the link's messages end in: the link thread reads no further
    // message while it is closed. Null: never held back.
    virtual const EventRoom* room() const { return nullptr; }
};

} // namespace orvant
