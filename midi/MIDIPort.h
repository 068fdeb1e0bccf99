#pragma once

#include "midi/MIDIEndpointInfo.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvant {

class MIDIBackend;
class MIDIClientDelegate;

// What the input and the output port of a client share: the endpoint list, the open devices by
// uid, and connect and disconnect of one endpoint or all. The render thread changes the map; the
// MIDI thread may read it at once (thru delivers through the output port), so every access is
// under the lock, which an open that may wait for the MIDI system does not hold.
// Device: open(path) (closing first; true when open afterwards) and isOpen().
template <class Device> class MIDIPort {
public:
    virtual ~MIDIPort() = default;
    MIDIPort(const MIDIPort&) = delete;
    MIDIPort& operator=(const MIDIPort&) = delete;

    // Opens the device whose interface path matches the endpoint, reopening one already open
    // under its uid; a failure goes to the client delegate, and a device that fails to reopen
    // is forgotten.
    void connect(const MIDIEndpointInfo& endpoint);
    void disconnect(const MIDIEndpointInfo& endpoint);
    void connectAll();
    void disconnectAll();
    void endpoints(std::vector<MIDIEndpointInfo>& list);

    std::vector<MIDIEndpointInfo>& endpointList() { return endpointList_; }
    // Listed under the uid (open, or closed after an error).
    bool isListed(const std::string& uid) const;
    bool isOpen(const std::string& uid) const;
    // Closes every open device whose port has gone (they stay listed, as an output that
    // refused a message does); answers how many. Any thread.
    std::size_t closeLost();

protected:
    // clientDelegate: the client's delegate, which may change while the port lives.
    MIDIPort(const std::atomic<MIDIClientDelegate*>& clientDelegate, MIDIBackend& backend)
        : clientDelegate_(clientDelegate), backend_(backend) {}

    // The interface paths of the system's ports of this direction.
    virtual std::vector<std::string> paths() = 0;
    virtual std::unique_ptr<Device> makeDevice() = 0;
    virtual void reportConnectFailed(MIDIClientDelegate& delegate,
                                     const MIDIEndpointInfo& endpoint) = 0;

    const std::atomic<MIDIClientDelegate*>& clientDelegate_;
    MIDIBackend& backend_;
    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<Device>> open_;

private:
    std::vector<MIDIEndpointInfo> endpointList_;
};

// The interface path of the first port that the endpoint names: its device name followed by
// the path gives its uid. Null when none does.
const std::string* matchingPath(const std::vector<std::string>& paths,
                                const MIDIEndpointInfo& endpoint);

} // namespace orvant
