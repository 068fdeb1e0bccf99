#pragma once

#include <string>

namespace orvant {

// The name the process's sound server clients take: the MIDI layer's rule, one name for all of
// them (ORVANT_MIDI_CLIENT_NAME, else "Orvant-<pid>"), so tests find every client by one name.
const std::string& soundClientName();

} // namespace orvant
