#pragma once

#include "midi/MIDIBackend.h"

#include <memory>
#include <mutex>
#include <string>

namespace orvant {

// One connection to a MIDI system, alive until that system goes away (a JACK server that
// stops). Ports opened on it may outlive it: they then refuse to send and receive nothing.
class MIDIConnection : public MIDIBackend {
public:
    virtual bool alive() const = 0;
};

// The MIDI system the program uses: the ALSA sequencer (through RtMidi) when it can be
// opened, else a running JACK server (through libjack); ORVANT_MIDI_API=alsa|jack forces one.
// Nothing here starts a server: while none is reachable the lists are empty and opens fail,
// and each call looks again, so a server that appears later is used.
class MIDISystemBackend : public MIDIBackend {
public:
    MIDISystemBackend();
    ~MIDISystemBackend() override;

    std::vector<std::string> inputPorts() override;
    std::vector<std::string> outputPorts() override;
    std::unique_ptr<MIDIBackendInput> openInput(const std::string& path,
                                                InputHandler handler) override;
    std::unique_ptr<MIDIBackendOutput> openOutput(const std::string& path) override;

private:
    MIDIConnection* reachable();

    std::mutex lock_;
    std::unique_ptr<MIDIConnection> connection_;
};

// The process's one backend, shared by every client.
std::shared_ptr<MIDIBackend> sharedMIDIBackend();

// The client name of this program's ports; ports of clients named so (or so plus JACK's
// "-NN") are never listed. "Orvant-<pid>", unless ORVANT_MIDI_CLIENT_NAME gives one: a host
// with several web processes can give them all its own, so that none lists another's.
const std::string& ownMIDIClientName();

// Whether a port's interface path ("client:port") is one of this program's own.
bool isOwnPortPath(const std::string& path);

// The next name for a port of ours: "<kind>-<n>", unique in the process.
std::string nextOwnPortName(const char* kind);

} // namespace orvant
