/*
 * Owns the player, the recorder, their streams and their delegates, and builds and removes them in
 * separate steps. createServices and createDelegates must both run before wire, and createLate
 * needs the services too. The services are given bare pointers to the delegates and units, so
 * deleteServices belongs before deleteLate and deleteDelegates.
 */
#include "modules/player/PlayerServices.h"

#include "audio/AudioInputUnit.h"
#include "audio/AudioOutputUnit.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioRecorder.h"
#include "core/NativeObjects.h"
#include "modules/player/_AudioPlayerDelegate.h"
#include "modules/player/_AudioRecorderDelegate.h"

namespace orvant {

PlayerServices::PlayerServices(NativeObjects& registry) : ServiceGroup(registry) {}

// Defaulted here because unique_ptr needs the complete types to delete them, and the header only
// declares them forward.
PlayerServices::~PlayerServices() = default;

void PlayerServices::createServices() {
    player_ = std::make_unique<AudioPlayer>();
    recorder_ = std::make_unique<AudioRecorder>();
}

void PlayerServices::createDelegates() {
    playerDelegate_ = std::make_unique<_AudioPlayerDelegate>(registry().eventQueue());
    recorderDelegate_ = std::make_unique<_AudioRecorderDelegate>(registry().eventQueue());
}

void PlayerServices::wire() {
    player_->setDelegate(playerDelegate_.get());
    recorder_->setDelegate(recorderDelegate_.get());
}

void PlayerServices::createLate() {
    outputUnit_ = std::make_unique<AudioOutputUnit>();
    inputUnit_ = std::make_unique<AudioInputUnit>();
    // The local units are the starting streams; the modules' "output" and "input" calls can switch
    // them later.
    player_->setStream(outputUnit_.get());
    recorder_->setStream(inputUnit_.get());
}

void PlayerServices::deleteServices() {
    // The recorder finishes an open file; the player closes its stream and leaves it.
    recorder_.reset();
    player_.reset();
}

void PlayerServices::deleteLate() {
    inputUnit_.reset();
    outputUnit_.reset();
}

void PlayerServices::deleteDelegates() {
    playerDelegate_.reset();
    recorderDelegate_.reset();
}

} // namespace orvant
