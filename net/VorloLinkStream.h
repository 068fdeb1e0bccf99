#pragma once

namespace orvant {

// What a VorloConnection asks of each of its two audio streams: each listens on a fresh
// ephemeral port while a device is chosen, and stops (dropping its data connection) before the
// next connect and on disconnect. Called on the thread that connects and disconnects.
class VorloLinkStream {
public:
    virtual ~VorloLinkStream() = default;
    virtual void startListening() = 0;
    virtual void stopListening() = 0;
};

} // namespace orvant
