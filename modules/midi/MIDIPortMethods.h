#pragma once

#include "core/NativeCall.h"

#include <functional>

namespace orvant {

class MIDIClient;

// The methods the midi and midix modules share, under the same names: the endpoint lists,
// connect and disconnect of one endpoint (its JSON text) or of all, send of hexadecimal bytes,
// and the sound settings.
enum MIDIPortMethod {
    InEndpoints,
    InConnect,
    InDisconnect,
    OutEndpoints,
    OutConnect,
    OutDisconnect,
    Send,
    Panel,
    kMIDIPortMethodCount
};

// Their names, in the order above.
extern const char* const kMIDIPortMethodNames[kMIDIPortMethodCount];

// Whether the method works on one client (midix names it by id) rather than on the lists.
bool worksOnClient(int method);

// Runs one of them. `client` gives the client connected or sent through, asked for only when
// the call gets that far; `lists` is the client whose endpoint lists are given; the method's own
// arguments start at `at`.
void invokeMIDIPortMethod(int method, const std::function<MIDIClient&()>& client, MIDIClient& lists,
                          const NativeArguments& args, std::size_t at, NativeResult& result);

} // namespace orvant
