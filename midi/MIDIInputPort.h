#pragma once

#include "midi/MIDIClientDelegate.h"
#include "midi/MIDIInputDevice.h"
#include "midi/MIDIPort.h"

#include <atomic>

namespace orvant {

// The inputs of one client: open devices by uid. Each device parses on the MIDI thread and
// hands what it received to the input delegate.
class MIDIInputPort : public MIDIPort<MIDIInputDevice> {
public:
    MIDIInputPort(const std::atomic<MIDIClientDelegate*>& clientDelegate, MIDIBackend& backend)
        : MIDIPort(clientDelegate, backend) {}
    // Every device closes before the delegate it reads goes.
    ~MIDIInputPort() override { disconnectAll(); }

    void setInputDelegate(MIDIInputDelegate* delegate) { inputDelegate_ = delegate; }
    MIDIInputDelegate* inputDelegate() const { return inputDelegate_; }

private:
    std::vector<std::string> paths() override;
    std::unique_ptr<MIDIInputDevice> makeDevice() override;
    void reportConnectFailed(MIDIClientDelegate& delegate,
                             const MIDIEndpointInfo& endpoint) override {
        delegate.inputConnectFailed(endpoint);
    }

    std::atomic<MIDIInputDelegate*> inputDelegate_{nullptr};
};

} // namespace orvant
