#pragma once

#include "core/ServiceGroup.h"

#include <memory>

namespace orvant {

class VorloAudioInputStream;
class VorloAudioOutputStream;
class VorloConnection;
class VorloDiscovery;
class _VorloConnectionDelegate;
class _VorloDiscoveryDelegate;

// The vorlo module's part of the registry: the discovery and the one connection with their
// delegates, and the link's two audio streams. Deleting the connection closes the link
// silently, so the teardown posts nothing.
class VorloServices : public ServiceGroup {
public:
    explicit VorloServices(NativeObjects& registry);
    ~VorloServices() override;

    VorloDiscovery& discovery() { return *discovery_; }
    VorloConnection& connection() { return *connection_; }
    // The link's audio streams, owned by the connection.
    VorloAudioOutputStream& audioOutput() { return *audioOutput_; }
    VorloAudioInputStream& audioInput() { return *audioInput_; }

    void createServices() override;
    void createDelegates() override;
    void wire() override;
    void deleteServices() override;
    void deleteDelegates() override;

private:
    std::unique_ptr<VorloDiscovery> discovery_;
    std::unique_ptr<VorloConnection> connection_;
    VorloAudioOutputStream* audioOutput_ = nullptr;
    VorloAudioInputStream* audioInput_ = nullptr;
    std::unique_ptr<_VorloDiscoveryDelegate> discoveryDelegate_;
    std::unique_ptr<_VorloConnectionDelegate> connectionDelegate_;
};

} // namespace orvant
