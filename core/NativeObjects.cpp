#include "core/NativeObjects.h"

#include "midi/MIDIClient.h"
#include "midi/RtMidiBackend.h"
#include "modules/midi/_MIDIClientDelegate.h"
#include "modules/midi/_MIDIXClientDelegate.h"

namespace orvant {

NativeObjects::NativeObjects(EventQueue& queue)
    : queue_(queue), childProcesses_(std::make_shared<ChildProcesses>(queue)) {
    // Services first, then their delegates, then the wiring.
    midiBackend_ = sharedRtMidiBackend();
    midiClient_ = std::make_unique<MIDIClient>(midiBackend_);

    midiClientDelegate_ = std::make_unique<_MIDIClientDelegate>(queue_);

    midiClient_->setDelegate(midiClientDelegate_.get());
    midiClient_->inputPort().setInputDelegate(midiClientDelegate_.get());
}

NativeObjects::~NativeObjects() {
    // The midix clients go first: delegates cleared, client deleted, then its delegate.
    for (auto& entry : midixClients_) {
        entry.client->inputPort().setInputDelegate(nullptr);
        entry.client->setDelegate(nullptr);
        entry.client.reset();
        entry.delegate.reset();
    }
    midixClients_.clear();

    childProcesses_->detach();

    // Services, then the delegates.
    midiClient_.reset();
    midiClientDelegate_.reset();
    midiBackend_.reset();
}

} // namespace orvant
