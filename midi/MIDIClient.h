#pragma once

#include "midi/MIDIBackend.h"
#include "midi/MIDIClientDelegate.h"
#include "midi/MIDIInputPort.h"
#include "midi/MIDIOutputPort.h"
#include "midi/Timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace orvant {

// One MIDI client: an input port, an output port and a timer that polls the device counts
// once a second and reports "changed". The timer starts with the client, or with its first use
// where the client is built before anything needs MIDI: the poll opens the MIDI system, and a
// JACK client runs a process cycle per period for as long as it is open.
class MIDIClient : public Timer::Proc {
public:
    enum class PollStart { WithClient, OnUse };

    explicit MIDIClient(std::shared_ptr<MIDIBackend> backend,
                        std::chrono::milliseconds pollPeriod = std::chrono::milliseconds(1000),
                        PollStart pollStart = PollStart::WithClient);
    // Stops the timer, then closes the inputs, then the outputs; no delegate is called.
    ~MIDIClient() override;
    MIDIClient(const MIDIClient&) = delete;
    MIDIClient& operator=(const MIDIClient&) = delete;

    void setDelegate(MIDIClientDelegate* delegate) { delegate_ = delegate; }
    MIDIClientDelegate* delegate() const { return delegate_; }

    // Starts the poll unless it runs. Any thread; the first call wins.
    void startPoll();

    MIDIInputPort& inputPort() { return *input_; }
    MIDIOutputPort& outputPort() { return *output_; }

    // The count poll (timer thread). A change seen while no delegate is set is reported on the
    // first poll after one is. Open devices whose port has gone are closed and reported as one
    // error(MIDIResultNoDevice), also when the counts stayed the same.
    void tick() override;

private:
    std::shared_ptr<MIDIBackend> backend_;
    std::atomic<MIDIClientDelegate*> delegate_{nullptr};
    std::unique_ptr<MIDIInputPort> input_;
    std::unique_ptr<MIDIOutputPort> output_;
    std::unique_ptr<Timer> timer_;
    std::chrono::milliseconds pollPeriod_;
    std::atomic<bool> polling_{false};
    std::size_t lastInputCount_ = 0;
    std::size_t lastOutputCount_ = 0;
    bool changed_ = false;
};

} // namespace orvant
