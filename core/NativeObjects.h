#pragma once

#include "bridge/EventQueue.h"
#include "core/ChildProcesses.h"

#include <memory>
#include <string>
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

// The registry of one render process: owner of the services every page's modules share.
// Services are built in the constructor and torn down in the destructor in fixed orders.
class NativeObjects {
public:
    explicit NativeObjects(EventQueue& queue);
    ~NativeObjects();
    NativeObjects(const NativeObjects&) = delete;
    NativeObjects& operator=(const NativeObjects&) = delete;

    EventQueue& eventQueue() const { return queue_; }
    std::string& clipboard() { return clipboard_; }
    // Children of the sh module; their readers may outlive the registry.
    const std::shared_ptr<ChildProcesses>& childProcesses() const { return childProcesses_; }

    // The midi module's client; its poll runs from the registry's construction.
    MIDIClient& midiClient() { return *midiClient_; }
    const std::shared_ptr<MIDIBackend>& midiBackend() const { return midiBackend_; }
    // Filled once by the midix module; the client id is the position.
    std::vector<MidixClient>& midixClients() { return midixClients_; }

private:
    EventQueue& queue_;
    std::string clipboard_;
    std::shared_ptr<ChildProcesses> childProcesses_;
    std::shared_ptr<MIDIBackend> midiBackend_;
    std::unique_ptr<MIDIClient> midiClient_;
    std::unique_ptr<_MIDIClientDelegate> midiClientDelegate_;
    std::vector<MidixClient> midixClients_;
};

} // namespace orvant
