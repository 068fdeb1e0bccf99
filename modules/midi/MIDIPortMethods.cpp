/*
 * Carries out the port methods that the two MIDI modules have in common. A method number selects
 * both the name in the table and the case in the switch. Endpoint lists are read from one given
 * client, while connecting and sending use a client obtained through a callback.
 */
#include "modules/midi/MIDIPortMethods.h"

#include "midi/MIDIClient.h"
#include "modules/midi/SoundSettings.h"

namespace orvant {

// Modules register the name at position i under number i, so the order must follow the enum; two
// swapped names would run each other's method.
const char* const kMIDIPortMethodNames[kMIDIPortMethodCount] = {
    "inendpoints", "inconnect",     "indisconnect", "outendpoints",
    "outconnect",  "outdisconnect", "send",         "panel",
};

namespace {

template <class Port> void list(Port& port, NativeResult& result) {
    port.endpoints(port.endpointList());
    result.setString(endpointListText(port.endpointList()));
}

template <class Port>
void change(Port& port, bool connect, const NativeArguments& args, std::size_t at) {
    // With at = 1, the arguments (id, endpoint) change that one endpoint, while (id) alone changes
    // all of them.
    if (args.size() > at) {
        const MIDIEndpointInfo endpoint = MIDIEndpointInfo::fromText(args.text(at));
        connect ? port.connect(endpoint) : port.disconnect(endpoint);
    } else {
        connect ? port.connectAll() : port.disconnectAll();
    }
}

} // namespace

bool worksOnClient(int method) {
    return method != InEndpoints && method != OutEndpoints && method != Panel;
}

void invokeMIDIPortMethod(int method, const std::function<MIDIClient&()>& client, MIDIClient& lists,
                          const NativeArguments& args, std::size_t at, NativeResult& result) {
    switch (method) {
    case InEndpoints:
        list(lists.inputPort(), result);
        break;
    case OutEndpoints:
        list(lists.outputPort(), result);
        break;
    case InConnect:
    case InDisconnect:
        change(client().inputPort(), method == InConnect, args, at);
        break;
    case OutConnect:
    case OutDisconnect:
        change(client().outputPort(), method == OutConnect, args, at);
        break;
    case Send:
        if (args.size() > at) {
            // The client is fetched before the bytes are decoded, so a callback that throws for a
            // bad id ends the call first. Without a data argument it is not asked for at all.
            MIDIClient& target = client();
            Bytes bytes = args.bytes(at);
            target.outputPort().send(bytes.data(), static_cast<long>(bytes.size()));
        }
        break;
    case Panel:
        openSoundSettings();
        break;
    }
}

} // namespace orvant
