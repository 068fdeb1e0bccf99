/*
 * Offers the shared port methods on the registry's one MIDI client and adds "server", which
 * returns the MIDI system's name.
 */
#include "modules/midi/NativeCall_midi.h"

#include "core/NativeObjects.h"
#include "midi/MIDIClient.h"
#include "midi/MIDISystemBackend.h"
#include "modules/midi/MIDIPortMethods.h"
#include "modules/midi/MIDIServices.h"

namespace orvant {

NativeCall_midi::NativeCall_midi(NativeObjects& registry) : NativeCall(registry) {
    // The number registered is the enum value, so invoke can pass its index straight on.
    for (int method = 0; method < kMIDIPortMethodCount; ++method)
        registerMethod(kMIDIPortMethodNames[method], method);
    registerMethod("server", Server, Returns::Text);
}

void NativeCall_midi::invoke(int index, const NativeArguments& args, NativeResult& result) {
    // Fetching the client starts its poll, and this happens before "server" is answered too.
    MIDIClient& client = registry().group<MIDIServices>().client();
    if (index == Server) {
        result.setString(midiSystemName());
        return;
    }
    invokeMIDIPortMethod(
        index, [&]() -> MIDIClient& { return client; }, client, args, 0, result);
}

} // namespace orvant
