#pragma once

#include <string>

namespace orvant {

// The client name of this program's ports; ports of clients named so (or so plus JACK's
// "-NN") are never listed. "Orvant-<pid>", unless ORVANT_MIDI_CLIENT_NAME gives one: a host
// with several web processes can give them all its own, so that none lists another's.
const std::string& ownMIDIClientName();

// Whether a port's interface path ("client:port") is one of this program's own.
bool isOwnPortPath(const std::string& path);

// The next name for a port of ours: "<kind>-<n>", unique in the process.
std::string nextOwnPortName(const char* kind);

} // namespace orvant
