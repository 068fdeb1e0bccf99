#pragma once

#include "MidiPort.h"

#include <memory>
#include <string>

namespace tk30 {

// "jack", "alsa", or empty for the host's own choice: ORVANT_MIDI_API when set, else the ALSA
// sequencer when it can be opened, else JACK. Throws std::runtime_error when none works.
std::unique_ptr<MidiPort> openMidiPort(const std::string& api, const std::string& name);

} // namespace tk30
