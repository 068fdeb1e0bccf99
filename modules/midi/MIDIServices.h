#pragma once

#include "core/ServiceGroup.h"

#include <memory>
#include <vector>

namespace orvant {

class MIDIBackend;
class MIDIClient;
class _MIDIClientDelegate;
class _MIDIXClientDelegate;

// One client of the midix module with its delegate.
struct MidixClient {
    std::unique_ptr<MIDIClient> client;
    std::unique_ptr<_MIDIXClientDelegate> delegate;
};

// The midi and midix modules' part of the registry: the shared MIDI client, built with the
// registry, whose poll (and with it the MIDI system's client) starts when a page first calls
// either module, its delegate, and the midix clients.
class MIDIServices : public ServiceGroup {
public:
    explicit MIDIServices(NativeObjects& registry);
    ~MIDIServices() override;

    // For a call of the page's: starts the shared client's poll.
    MIDIClient& client();
    const std::shared_ptr<MIDIBackend>& backend() const { return backend_; }
    // Filled once by the midix module; the client id is the position.
    std::vector<MidixClient>& midixClients() { return midixClients_; }

    void createServices() override;
    void createDelegates() override;
    void wire() override;
    void releaseClients() override;
    void deleteServices() override;
    void deleteDelegates() override;

private:
    std::shared_ptr<MIDIBackend> backend_;
    std::unique_ptr<MIDIClient> client_;
    std::unique_ptr<_MIDIClientDelegate> delegate_;
    std::vector<MidixClient> midixClients_;
};

} // namespace orvant
