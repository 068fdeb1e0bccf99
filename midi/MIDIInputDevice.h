#pragma once

#include "midi/MIDIBackend.h"
#include "midi/MIDIInputParser.h"

#include <atomic>
#include <memory>
#include <string>

namespace orvant {

class MIDIInputDelegate;

// One open input device of an input port. Received events are parsed on the MIDI thread and
// handed to the port's input delegate, which may change while the device is open.
class MIDIInputDevice {
public:
    MIDIInputDevice(const std::atomic<MIDIInputDelegate*>& delegate, MIDIBackend& backend)
        : delegate_(delegate), backend_(backend) {}
    ~MIDIInputDevice() { close(); }
    MIDIInputDevice(const MIDIInputDevice&) = delete;
    MIDIInputDevice& operator=(const MIDIInputDevice&) = delete;

    // Closes first; true when the port is open afterwards.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return input_ != nullptr; }
    // Open, but on a port that has gone.
    bool lost() const { return input_ && !input_->connected(); }

    // The bytes of one received event, with the tick count of their arrival (MIDI thread).
    void received(const std::uint8_t* data, std::size_t length, std::uint32_t tick);

private:
    const std::atomic<MIDIInputDelegate*>& delegate_;
    MIDIBackend& backend_;
    std::unique_ptr<MIDIBackendInput> input_;
    MIDIInputParser parser_;
    // While set, bytes that still arrive are dropped.
    std::atomic<bool> closing_{false};
};

} // namespace orvant
