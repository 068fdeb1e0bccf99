#pragma once

#include "midi/MIDIConnection.h"

#include <memory>
#include <string>

namespace orvant {

// The ALSA sequencer through RtMidi. RtMidi's error callback is set on every object, so
// failures come back as results instead of lines on stderr.
class RtMidiBackend : public MIDIConnection {
public:
    // Whether the sequencer device opens (asking ALSA itself would print on failure).
    static bool usable();
    // Null when the sequencer is not usable.
    static std::unique_ptr<RtMidiBackend> connect();
    ~RtMidiBackend() override;

    std::vector<std::string> inputPorts() override;
    std::vector<std::string> outputPorts() override;
    std::unique_ptr<MIDIBackendInput> openInput(const std::string& path,
                                                InputHandler handler) override;
    std::unique_ptr<MIDIBackendOutput> openOutput(const std::string& path) override;
    bool alive() const override;
    std::string systemName() const override { return "ALSA"; }

    struct System;

private:
    explicit RtMidiBackend(std::unique_ptr<System> system);
    std::unique_ptr<System> system_;
};

// The interface path of an ALSA port as RtMidi names it: the trailing client and port numbers
// ("A:B 24:0") change on every replug and are dropped.
std::string alsaInterfacePath(const std::string& rtMidiName);

} // namespace orvant
