#pragma once

#include "midi/MIDIClientDelegate.h"
#include "midi/MIDIOutputEndpoint.h"
#include "midi/MIDIOutputParser.h"
#include "midi/MIDIPort.h"

#include <mutex>

namespace orvant {

// The outputs of one client. send() parses bytes into messages and delivers each to every
// open output. It may run on the render thread and, with thru, on the MIDI thread at once,
// so the parser runs under a lock of its own; the map and every delivery under the port lock.
class MIDIOutputPort : public MIDIPort<MIDIOutputEndpoint>, private MIDIMessageSink {
public:
    MIDIOutputPort(const std::atomic<MIDIClientDelegate*>& clientDelegate, MIDIBackend& backend)
        : MIDIPort(clientDelegate, backend) {}
    ~MIDIOutputPort() override { disconnectAll(); }

    // Nothing for no bytes.
    void send(const std::uint8_t* data, long length);
    // Gives one message to every open output in uid order. An output that refuses it is
    // closed (it stays listed, silent) and reported once; the others still get the message.
    void deliver(const std::uint8_t* data, std::size_t length, bool isLong) override;

private:
    std::vector<std::string> paths() override;
    std::unique_ptr<MIDIOutputEndpoint> makeDevice() override;
    void reportConnectFailed(MIDIClientDelegate& delegate,
                             const MIDIEndpointInfo& endpoint) override {
        delegate.outputConnectFailed(endpoint);
    }

    std::mutex sendLock_;
    MIDIOutputParser parser_;
};

} // namespace orvant
