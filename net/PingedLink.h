#pragma once

namespace orvant {

// What a KeepAlive needs of the link it watches, so that the watch does not depend on the link.
class PingedLink {
public:
    virtual bool linkUp() const = 0;
    // How many pings may go unanswered; 0 sends none.
    virtual int pingLimit() const = 0;
    virtual void ping() = 0;
    // Ends the link, as a silent peer has stopped answering.
    virtual void dropLink() = 0;

protected:
    ~PingedLink() = default;
};

} // namespace orvant
