#pragma once

#include "core/EventQueue.h"
#include "midi/MIDIClientDelegate.h"

namespace orvant {

// Turns what the midi module's client reports into "midi" events.
//
// Received MIDI cannot wait, so when the page is so far behind that the queue is full it is
// lost; the page is then told by one "error" event with the code kInputLost and the number of
// messages lost as a further argument ("midi\ferror\f7\f<count>"), in the place where they
// would have been.
class _MIDIClientDelegate : public MIDIClientDelegate, public MIDIInputDelegate {
public:
    // Beside the codes of refused output messages (MIDIResult), which are never 7.
    static constexpr std::int32_t kInputLost = 7;

    explicit _MIDIClientDelegate(EventQueue& queue);

    void inputConnectFailed(const MIDIEndpointInfo& endpoint) override;
    void outputConnectFailed(const MIDIEndpointInfo& endpoint) override;
    void changed() override;
    void error(std::uint32_t code) override;
    void message(const std::uint8_t* data, std::size_t length, std::uint32_t timestamp) override;

private:
    EventQueue& queue_;
    EventQueue::DropReport lost_;
};

} // namespace orvant
