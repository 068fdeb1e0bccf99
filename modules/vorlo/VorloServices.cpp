#include "modules/vorlo/VorloServices.h"

#include "core/NativeObjects.h"
#include "modules/vorlo/_VorloConnectionDelegate.h"
#include "modules/vorlo/_VorloDiscoveryDelegate.h"
#include "net/VorloConnection.h"
#include "net/VorloDiscovery.h"

namespace orvant {

VorloServices::VorloServices(NativeObjects& registry) : ServiceGroup(registry) {}

VorloServices::~VorloServices() = default;

void VorloServices::createServices() {
    discovery_ = std::make_unique<VorloDiscovery>();
    connection_ = std::make_unique<VorloConnection>();
}

void VorloServices::createDelegates() {
    discoveryDelegate_ = std::make_unique<_VorloDiscoveryDelegate>(registry().eventQueue());
    connectionDelegate_ = std::make_unique<_VorloConnectionDelegate>(registry().eventQueue());
}

void VorloServices::wire() {
    discovery_->setDelegate(discoveryDelegate_.get());
    connection_->setDelegate(connectionDelegate_.get());
    connection_->midiService().setDelegate(connectionDelegate_.get());
}

void VorloServices::deleteServices() {
    // Before the player group's services go (reverse table order): a player or recorder still
    // on one of the link's streams must be moved off it here.
    connection_.reset();
    discovery_.reset();
}

void VorloServices::deleteDelegates() {
    discoveryDelegate_.reset();
    connectionDelegate_.reset();
}

} // namespace orvant
