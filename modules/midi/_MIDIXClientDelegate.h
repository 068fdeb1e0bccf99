#pragma once

#include "core/EventQueue.h"
#include "midi/MIDIClient.h"
#include "midi/MIDIClientDelegate.h"

#include <atomic>
#include <cstdint>

namespace orvant {

// The delegate of one midix client: "midix" events carrying the client id, and MIDI thru to
// the same client's outputs. Received MIDI lost to a full queue is told as the midi module
// does: "midix\ferror\f<client id>\f7\f<count>".
class _MIDIXClientDelegate : public MIDIClientDelegate, public MIDIInputDelegate {
public:
    _MIDIXClientDelegate(EventQueue& queue, MIDIClient& client, std::int32_t clientId);

    void setThru(bool on) { thru_ = on; }
    bool thru() const { return thru_; }

    void inputConnectFailed(const MIDIEndpointInfo& endpoint) override;
    void outputConnectFailed(const MIDIEndpointInfo& endpoint) override;
    // Every client polls; only client 0 reports, so one change gives one event.
    void changed() override;
    void error(std::uint32_t code) override;
    // With thru on, the bytes go out of this client's outputs before the event is posted.
    void message(const std::uint8_t* data, std::size_t length, std::uint32_t timestamp) override;

private:
    EventQueue& queue_;
    MIDIClient& client_;
    const std::int32_t clientId_;
    std::atomic<bool> thru_{false};
    EventQueue::DropReport lost_;
};

} // namespace orvant
