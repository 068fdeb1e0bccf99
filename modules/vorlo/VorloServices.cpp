/*
 * Builds, connects and takes down the objects behind the vorlo module. wire() needs the services
 * and delegates of this group and also the services of the player group. On the way down the
 * services must go before the delegates, because discovery and connection hold plain pointers to
 * them. The two audio streams belong to the connection, and this group just keeps pointers for
 * access.
 */
#include "modules/vorlo/VorloServices.h"

#include "audio/AudioInputUnit.h"
#include "audio/AudioOutputUnit.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioRecorder.h"
#include "core/NativeObjects.h"
#include "modules/player/PlayerServices.h"
#include "modules/vorlo/_VorloConnectionDelegate.h"
#include "modules/vorlo/_VorloDiscoveryDelegate.h"
#include "net/VorloAudioInputStream.h"
#include "net/VorloAudioOutputStream.h"
#include "net/VorloConnection.h"
#include "net/VorloDiscovery.h"

namespace orvant {

VorloServices::VorloServices(NativeObjects& registry) : ServiceGroup(registry) {}

// Defined here because the header only declares the member types, and unique_ptr needs the
// complete type to delete its object.
VorloServices::~VorloServices() = default;

void VorloServices::createServices() {
    discovery_ = std::make_unique<VorloDiscovery>();
    connection_ = std::make_unique<VorloConnection>();
    auto output = std::make_unique<VorloAudioOutputStream>(*connection_);
    auto input = std::make_unique<VorloAudioInputStream>(*connection_);
    // Taken before the moves below, after which output and input are null and the connection is
    // the owner.
    audioOutput_ = output.get();
    audioInput_ = input.get();
    connection_->setStreams(std::move(output), std::move(input));
}

void VorloServices::createDelegates() {
    discoveryDelegate_ = std::make_unique<_VorloDiscoveryDelegate>(registry().eventQueue());
    connectionDelegate_ = std::make_unique<_VorloConnectionDelegate>(registry().eventQueue());
}

void VorloServices::wire() {
    discovery_->setDelegate(discoveryDelegate_.get());
    connection_->setDelegate(connectionDelegate_.get());
    // The same object serves twice, as it implements both the connection's and the MIDI service's
    // delegate interface.
    connection_->midiService().setDelegate(connectionDelegate_.get());
    auto& audio = registry().group<PlayerServices>();
    audioOutput_->setDelegate(&audio.player());
    audioInput_->setDelegate(&audio.recorder());
}

void VorloServices::deleteServices() {
    // Before the player group's services go (reverse table order): a player or recorder still
    // on one of the link's streams goes back to the local unit, which outlives both.
    auto& audio = registry().group<PlayerServices>();
    if (audio.player().stream() == audioOutput_)
        audio.player().setStream(&audio.outputUnit());
    if (audio.recorder().stream() == audioInput_)
        audio.recorder().setStream(&audio.inputUnit());
    // Cleared before the connection is deleted, since the streams go with it and these pointers
    // would dangle.
    audioOutput_ = nullptr;
    audioInput_ = nullptr;
    connection_.reset();
    discovery_.reset();
}

void VorloServices::deleteDelegates() {
    // Comes after deleteServices(), when no discovery or connection is left that could still call
    // a delegate.
    discoveryDelegate_.reset();
    connectionDelegate_.reset();
}

} // namespace orvant
