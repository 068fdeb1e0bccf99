#pragma once

#include "core/EventQueue.h"
#include "midi/MIDIClientDelegate.h"

namespace orvant {

// Turns what the midi module's client reports into "midi" events.
class _MIDIClientDelegate : public MIDIClientDelegate, public MIDIInputDelegate {
public:
    explicit _MIDIClientDelegate(EventQueue& queue) : queue_(queue) {}

    void inputConnectFailed(const MIDIEndpointInfo& endpoint) override;
    void outputConnectFailed(const MIDIEndpointInfo& endpoint) override;
    void changed() override;
    void error(std::uint32_t code) override;
    void message(const std::uint8_t* data, std::size_t length, std::uint32_t timestamp) override;

private:
    EventQueue& queue_;
};

} // namespace orvant
