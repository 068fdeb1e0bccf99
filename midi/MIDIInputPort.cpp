/*
 * Gives each new device a reference to inputDelegate_ itself, so a delegate set later also reaches
 * devices already open.
 */
#include "midi/MIDIInputPort.h"

#include "midi/MIDIBackend.h"

namespace orvant {

std::vector<std::string> MIDIInputPort::paths() {
    return backend_.inputPorts();
}

std::unique_ptr<MIDIInputDevice> MIDIInputPort::makeDevice() {
    return std::make_unique<MIDIInputDevice>(inputDelegate_, backend_);
}

} // namespace orvant
