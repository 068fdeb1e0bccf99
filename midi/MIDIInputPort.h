#pragma once

#include "midi/MIDIClientDelegate.h"
#include "midi/MIDIEndpointInfo.h"
#include "midi/MIDIInputDevice.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvant {

class MIDIClient;
class MIDIBackend;

// The inputs of one client: open devices by uid. Changed on the render thread only; the
// MIDI thread touches only its own device.
class MIDIInputPort {
public:
    MIDIInputPort(MIDIClient& client, MIDIBackend& backend) : client_(client), backend_(backend) {}
    virtual ~MIDIInputPort();
    MIDIInputPort(const MIDIInputPort&) = delete;
    MIDIInputPort& operator=(const MIDIInputPort&) = delete;

    // Opens the device whose interface path matches the endpoint, reopening one already open
    // under its uid; a failure goes to the client delegate.
    virtual void connect(const MIDIEndpointInfo& endpoint);
    virtual void disconnect(const MIDIEndpointInfo& endpoint);
    virtual void connectAll();
    virtual void disconnectAll();
    virtual void endpoints(std::vector<MIDIEndpointInfo>& list);

    std::vector<MIDIEndpointInfo>& endpointList() { return endpointList_; }
    bool isOpen(const std::string& uid) const;

    void setInputDelegate(MIDIInputDelegate* delegate) { inputDelegate_ = delegate; }
    MIDIInputDelegate* inputDelegate() const { return inputDelegate_; }

private:
    MIDIClient& client_;
    MIDIBackend& backend_;
    std::atomic<MIDIInputDelegate*> inputDelegate_{nullptr};
    std::vector<MIDIEndpointInfo> endpointList_;
    std::map<std::string, std::unique_ptr<MIDIInputDevice>> open_;
};

// The interface path of the first port that the endpoint names: its device name followed by
// the path gives its uid. Empty when none does.
const std::string* matchingPath(const std::vector<std::string>& paths,
                                const MIDIEndpointInfo& endpoint);

} // namespace orvant
