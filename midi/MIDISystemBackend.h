#pragma once

#include "midi/MIDIConnection.h"

#include <memory>
#include <mutex>
#include <string>

namespace orvant {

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
    // The system the lists and opens now use; empty while none is reachable.
    std::string systemName();

private:
    MIDIConnection* reachable();

    std::mutex lock_;
    std::unique_ptr<MIDIConnection> connection_;
};

// The process's one backend, shared by every client.
std::shared_ptr<MIDIBackend> sharedMIDIBackend();

// systemName() of the shared backend.
std::string midiSystemName();

} // namespace orvant
