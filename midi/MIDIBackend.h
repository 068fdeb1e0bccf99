#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvant {

// An open input of the MIDI system; closing it (destruction) waits until its handler has
// returned for the last time.
class MIDIBackendInput {
public:
    virtual ~MIDIBackendInput() = default;
    // False once the system shows that the port it was opened on has gone, also where a port
    // of the same name is back (a device replugged, a program started again) or the system
    // itself went; true where the system cannot tell.
    virtual bool connected() const { return true; }
};

// An open output. send() gives one complete message to the system and returns 0, or the
// non-zero code of the refusal (the destination has gone, the system failed).
class MIDIBackendOutput {
public:
    virtual ~MIDIBackendOutput() = default;
    virtual std::uint32_t send(const std::uint8_t* data, std::size_t length) = 0;
    // As MIDIBackendInput::connected().
    virtual bool connected() const { return true; }
};

// The platform's MIDI system as the client sees it: ports by interface path ("A:B"), in the
// system's order, without the program's own ports. Safe to call from any thread.
class MIDIBackend {
public:
    // Runs on the system's MIDI thread with the bytes of one received event.
    using InputHandler = std::function<void(const std::uint8_t* data, std::size_t length)>;

    virtual ~MIDIBackend() = default;
    virtual std::vector<std::string> inputPorts() = 0;
    virtual std::vector<std::string> outputPorts() = 0;
    // Null when the port is not there or the system refuses it.
    virtual std::unique_ptr<MIDIBackendInput> openInput(const std::string& path,
                                                        InputHandler handler) = 0;
    virtual std::unique_ptr<MIDIBackendOutput> openOutput(const std::string& path) = 0;
};

// Codes of refused output messages.
enum MIDIResult : std::uint32_t {
    MIDIResultOk = 0,
    // The destination port has gone or is no longer connected.
    MIDIResultNoDevice = 68,
    // The MIDI system failed the send (RtMidi's error type is added to this base; a JACK
    // output whose ring buffer stays full gives RtMidi's MEMORY_ERROR, 105).
    MIDIResultSystemError = 100,
};

} // namespace orvant
