#include "modules/midi/NativeCall_midi.h"

#include "core/NativeObjects.h"
#include "midi/MIDIClient.h"
#include "modules/midi/MIDIServices.h"
#include "modules/midi/SoundSettings.h"

namespace orvant {

namespace {

enum Method {
    InEndpoints,
    InConnect,
    InDisconnect,
    OutEndpoints,
    OutConnect,
    OutDisconnect,
    Send,
    Panel,
};

} // namespace

NativeCall_midi::NativeCall_midi(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("inendpoints", InEndpoints);
    registerMethod("inconnect", InConnect);
    registerMethod("indisconnect", InDisconnect);
    registerMethod("outendpoints", OutEndpoints);
    registerMethod("outconnect", OutConnect);
    registerMethod("outdisconnect", OutDisconnect);
    registerMethod("send", Send);
    registerMethod("panel", Panel);
}

void NativeCall_midi::invoke(int index, const NativeArguments& args, NativeResult& result) {
    MIDIClient& client = registry().group<MIDIServices>().client();
    MIDIInputPort& in = client.inputPort();
    MIDIOutputPort& out = client.outputPort();
    switch (index) {
    case InEndpoints:
        in.endpoints(in.endpointList());
        result.setString(endpointListText(in.endpointList()));
        break;
    case InConnect:
        if (args.size() > 0)
            in.connect(MIDIEndpointInfo::fromText(args.text(0)));
        else
            in.connectAll();
        break;
    case InDisconnect:
        if (args.size() > 0)
            in.disconnect(MIDIEndpointInfo::fromText(args.text(0)));
        else
            in.disconnectAll();
        break;
    case OutEndpoints:
        out.endpoints(out.endpointList());
        result.setString(endpointListText(out.endpointList()));
        break;
    case OutConnect:
        if (args.size() > 0)
            out.connect(MIDIEndpointInfo::fromText(args.text(0)));
        else
            out.connectAll();
        break;
    case OutDisconnect:
        if (args.size() > 0)
            out.disconnect(MIDIEndpointInfo::fromText(args.text(0)));
        else
            out.disconnectAll();
        break;
    case Send:
        if (args.size() > 0) {
            Bytes bytes = args.bytes(0);
            out.send(bytes.data(), static_cast<long>(bytes.size()));
        }
        break;
    case Panel:
        openSoundSettings();
        break;
    }
}

} // namespace orvant
