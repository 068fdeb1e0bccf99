#pragma once

#include "midi/MIDIBackend.h"

#include <memory>
#include <mutex>
#include <string>

namespace orvant {

// The MIDI system through RtMidi: the ALSA sequencer when it can be opened, else a running
// JACK server; ORVANT_MIDI_API=alsa|jack forces one. Nothing here starts a server: while none
// is reachable the lists are empty and opens fail, and each call looks again, so a server
// that appears later is used. RtMidi's error callback is set on every object, so failures
// come back as results instead of lines on stderr.
class RtMidiBackend : public MIDIBackend {
public:
    RtMidiBackend();
    ~RtMidiBackend() override;

    std::vector<std::string> inputPorts() override;
    std::vector<std::string> outputPorts() override;
    std::unique_ptr<MIDIBackendInput> openInput(const std::string& path,
                                                InputHandler handler) override;
    std::unique_ptr<MIDIBackendOutput> openOutput(const std::string& path) override;

    // The client name of this program's ports; ports of clients named so (or so plus JACK's
    // "-NN") are never listed. "Orvant-<pid>", unless ORVANT_MIDI_CLIENT_NAME gives one: a
    // host with several web processes can give them all its own, so that none lists another's.
    static const std::string& ownClientName();

    struct System;

private:
    System* reachable();

    std::mutex lock_;
    std::unique_ptr<System> system_;
};

// The process's one backend, shared by every client.
std::shared_ptr<MIDIBackend> sharedRtMidiBackend();

// The interface path of an ALSA port as RtMidi names it: the trailing client and port numbers
// ("A:B 24:0") change on every replug and are dropped.
std::string alsaInterfacePath(const std::string& rtMidiName);

} // namespace orvant
