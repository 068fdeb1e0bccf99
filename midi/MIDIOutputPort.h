#pragma once

#include "midi/MIDIEndpointInfo.h"
#include "midi/MIDIOutputEndpoint.h"
#include "midi/MIDIOutputParser.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvant {

class MIDIClient;
class MIDIBackend;

// The outputs of one client. send() parses bytes into messages and delivers each to every
// open output. It may run on the render thread and, with thru, on the MIDI thread at once,
// so the parser runs under a lock of its own; the map and every delivery under the port lock.
class MIDIOutputPort : private MIDIMessageSink {
public:
    MIDIOutputPort(MIDIClient& client, MIDIBackend& backend) : client_(client), backend_(backend) {}
    virtual ~MIDIOutputPort();
    MIDIOutputPort(const MIDIOutputPort&) = delete;
    MIDIOutputPort& operator=(const MIDIOutputPort&) = delete;

    virtual void connect(const MIDIEndpointInfo& endpoint);
    virtual void disconnect(const MIDIEndpointInfo& endpoint);
    virtual void connectAll();
    virtual void disconnectAll();
    virtual void endpoints(std::vector<MIDIEndpointInfo>& list);

    // Nothing for no bytes.
    void send(const std::uint8_t* data, long length);
    // Gives one message to every open output in uid order. An output that refuses it is
    // closed (it stays listed, silent) and reported once; the others still get the message.
    void deliver(const std::uint8_t* data, std::size_t length, bool isLong) override;

    std::vector<MIDIEndpointInfo>& endpointList() { return endpointList_; }
    // Listed under the uid (open, or closed after an error).
    bool isListed(const std::string& uid) const;
    bool isOpen(const std::string& uid) const;

private:
    MIDIClient& client_;
    MIDIBackend& backend_;
    std::vector<MIDIEndpointInfo> endpointList_;
    std::mutex sendLock_;
    MIDIOutputParser parser_;
    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<MIDIOutputEndpoint>> open_;
};

} // namespace orvant
