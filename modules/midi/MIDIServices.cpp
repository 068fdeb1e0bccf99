/*
 * Owns the MIDI backend, the shared client with its delegate, and the list of midix clients.
 * Services and delegates must both exist before wire connects them. Clients hold bare delegate
 * pointers, so on the way down each client goes before its delegate, and the backend reference is
 * dropped last.
 */
#include "modules/midi/MIDIServices.h"

#include "core/NativeObjects.h"
#include "midi/MIDIClient.h"
#include "midi/MIDISystemBackend.h"
#include "modules/midi/_MIDIClientDelegate.h"
#include "modules/midi/_MIDIXClientDelegate.h"

namespace orvant {

MIDIServices::MIDIServices(NativeObjects& registry) : ServiceGroup(registry) {}

MIDIServices::~MIDIServices() = default;

void MIDIServices::createServices() {
    backend_ = sharedMIDIBackend();
    client_ = std::make_unique<MIDIClient>(backend_, std::chrono::milliseconds(1000),
                                           MIDIClient::PollStart::OnUse);
}

MIDIClient& MIDIServices::client() {
    // This runs on every page call, so startPoll must accept being called when the poll is already
    // running.
    client_->startPoll();
    return *client_;
}

void MIDIServices::createDelegates() {
    delegate_ = std::make_unique<_MIDIClientDelegate>(registry().eventQueue());
}

void MIDIServices::wire() {
    client_->setDelegate(delegate_.get());
    client_->inputPort().setInputDelegate(delegate_.get());
}

void MIDIServices::releaseClients() {
    // Delegates cleared, client deleted, then its delegate.
    for (auto& entry : midixClients_) {
        entry.client->inputPort().setInputDelegate(nullptr);
        entry.client->setDelegate(nullptr);
        entry.client.reset();
        entry.delegate.reset();
    }
    midixClients_.clear();
}

void MIDIServices::deleteServices() {
    client_.reset();
}

void MIDIServices::deleteDelegates() {
    delegate_.reset();
    backend_.reset();
}

} // namespace orvant
