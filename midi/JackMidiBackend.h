#pragma once

#include "midi/MIDIConnection.h"

#include <memory>
#include <string>

namespace orvant {

// MIDI on a JACK server through libjack: one client per connection, named as this program's
// ports are, and one port of it per open device, connected to the device's port. RtMidi's
// JACK side is not used: its output frees its ring buffer while its process thread may still
// read it (RtMidi 5.0.0), which crashed every close of an output.
//
// Threads: lists, opens and closes run on any thread. The server's process thread only moves
// bytes between the ports and lock-free ring buffers; it finds the open ports through a list
// published by an atomic pointer, and a port leaves that list, and then waits until the process
// thread has let go of it, before it is freed. Received events go to the input handlers on a
// delivery thread of the connection's own, never on the real-time thread. The connection ends
// with jack_deactivate before anything is freed.
class JackMidiBackend : public MIDIConnection {
public:
    // Null when no server is reachable; none is started.
    static std::unique_ptr<JackMidiBackend> connect(const std::string& clientName);
    ~JackMidiBackend() override;

    std::vector<std::string> inputPorts() override;
    std::vector<std::string> outputPorts() override;
    std::unique_ptr<MIDIBackendInput> openInput(const std::string& path,
                                                InputHandler handler) override;
    std::unique_ptr<MIDIBackendOutput> openOutput(const std::string& path) override;
    // False once the server has gone.
    bool alive() const override;
    // "PipeWire" where the libjack this process loaded is PipeWire's, else "JACK".
    std::string systemName() const override;

    struct Session;

private:
    explicit JackMidiBackend(std::shared_ptr<Session> session);
    std::shared_ptr<Session> session_;
};

} // namespace orvant
