#include "midi/MIDIClient.h"

namespace orvant {

MIDIClient::MIDIClient(std::shared_ptr<MIDIBackend> backend, std::chrono::milliseconds pollPeriod,
                       PollStart pollStart)
    : backend_(std::move(backend)), input_(std::make_unique<MIDIInputPort>(delegate_, *backend_)),
      output_(std::make_unique<MIDIOutputPort>(delegate_, *backend_)),
      timer_(std::make_unique<Timer>(*this)), pollPeriod_(pollPeriod) {
    if (pollStart == PollStart::WithClient)
        startPoll();
}

void MIDIClient::startPoll() {
    if (!polling_.exchange(true))
        timer_->start(pollPeriod_);
}

MIDIClient::~MIDIClient() {
    timer_.reset();
    input_.reset();
    output_.reset();
}

void MIDIClient::tick() {
    std::size_t inputs = backend_->inputPorts().size();
    if (inputs != lastInputCount_) {
        lastInputCount_ = inputs;
        changed_ = true;
    }
    std::size_t outputs = backend_->outputPorts().size();
    if (outputs != lastOutputCount_) {
        lastOutputCount_ = outputs;
        changed_ = true;
    }
    if (changed_) {
        if (MIDIClientDelegate* delegate = delegate_) {
            delegate->changed();
            changed_ = false;
        }
    }
    // A device whose port went and came back between two polls leaves the counts as they
    // were, and its connection dead: it is closed and reported as a refusing output is, once
    // for all that went together.
    if (MIDIClientDelegate* delegate = delegate_) {
        const std::size_t lost = input_->closeLost() + output_->closeLost();
        if (lost > 0)
            delegate->error(MIDIResultNoDevice);
    }
}

} // namespace orvant
