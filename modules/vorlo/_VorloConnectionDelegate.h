#pragma once

#include "core/EventQueue.h"
#include "net/VorloConnectionDelegate.h"
#include "net/VorloMIDIServiceDelegate.h"

#include <string_view>

namespace orvant {

// Turns what the link reports into "vorlo" events: the link's changes with the current device
// as JSON, and received MIDI as upper-case hexadecimal text with its time stamp (the cable is
// not passed on). The link waits for room in the queue before each message it reads.
class _VorloConnectionDelegate : public VorloConnectionDelegate, public VorloMIDIServiceDelegate {
public:
    explicit _VorloConnectionDelegate(EventQueue& queue) : queue_(queue) {}

    void connectFailed(const VorloDevice& device) override;
    void connected(const VorloDevice& device) override;
    void closed(const VorloDevice& device) override;
    void linkError(const VorloDevice& device) override;
    void message(const std::uint8_t* data, std::size_t length, std::uint32_t timestamp,
                 unsigned cable) override;
    const EventRoom* room() const override { return &queue_.room(); }

private:
    void postDevice(std::string_view type, const VorloDevice& device);
    EventQueue& queue_;
};

} // namespace orvant
