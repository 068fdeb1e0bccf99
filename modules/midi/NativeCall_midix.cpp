#include "modules/midi/NativeCall_midix.h"

#include "core/NativeObjects.h"
#include "midi/MIDIClient.h"
#include "modules/midi/MIDIServices.h"
#include "modules/midi/SoundSettings.h"
#include "modules/midi/_MIDIXClientDelegate.h"

#include <stdexcept>

namespace orvant {

namespace {

enum Method {
    Client,
    InEndpoints,
    InConnect,
    InDisconnect,
    OutEndpoints,
    OutConnect,
    OutDisconnect,
    Send,
    Thru,
    Panel,
};

} // namespace

NativeCall_midix::NativeCall_midix(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("client", Client);
    registerMethod("inendpoints", InEndpoints);
    registerMethod("inconnect", InConnect);
    registerMethod("indisconnect", InDisconnect);
    registerMethod("outendpoints", OutEndpoints);
    registerMethod("outconnect", OutConnect);
    registerMethod("outdisconnect", OutDisconnect);
    registerMethod("send", Send);
    registerMethod("thru", Thru);
    registerMethod("panel", Panel);
}

void NativeCall_midix::createClients(std::int32_t count) {
    auto& list = registry().group<MIDIServices>().midixClients();
    if (!list.empty())
        return;
    for (std::int32_t id = 0; id < count; ++id) {
        MidixClient entry;
        entry.client = std::make_unique<MIDIClient>(registry().group<MIDIServices>().backend());
        entry.delegate =
            std::make_unique<_MIDIXClientDelegate>(registry().eventQueue(), *entry.client, id);
        entry.client->setDelegate(entry.delegate.get());
        entry.client->inputPort().setInputDelegate(entry.delegate.get());
        list.push_back(std::move(entry));
    }
}

MIDIClient& NativeCall_midix::client(std::int32_t id) {
    auto& list = registry().group<MIDIServices>().midixClients();
    if (id < 0 || static_cast<std::size_t>(id) >= list.size())
        throw std::out_of_range("midix client id");
    return *list[static_cast<std::size_t>(id)].client;
}

_MIDIXClientDelegate& NativeCall_midix::delegate(std::int32_t id) {
    client(id);
    return *registry().group<MIDIServices>().midixClients()[static_cast<std::size_t>(id)].delegate;
}

void NativeCall_midix::invoke(int index, const NativeArguments& args, NativeResult& result) {
    // The endpoint lists are those of the midi module's client.
    MIDIClient& shared = registry().group<MIDIServices>().client();
    switch (index) {
    case Client:
        if (args.size() > 0)
            createClients(args.integer(0));
        return;
    case InEndpoints:
        shared.inputPort().endpoints(shared.inputPort().endpointList());
        result.setString(endpointListText(shared.inputPort().endpointList()));
        return;
    case OutEndpoints:
        shared.outputPort().endpoints(shared.outputPort().endpointList());
        result.setString(endpointListText(shared.outputPort().endpointList()));
        return;
    case Panel:
        openSoundSettings();
        return;
    default:
        break;
    }

    if (args.size() == 0)
        return;
    const std::int32_t id = args.integer(0);
    const bool withSecond = args.size() > 1;
    switch (index) {
    case InConnect:
        if (withSecond)
            client(id).inputPort().connect(MIDIEndpointInfo::fromText(args.text(1)));
        else
            client(id).inputPort().connectAll();
        break;
    case InDisconnect:
        if (withSecond)
            client(id).inputPort().disconnect(MIDIEndpointInfo::fromText(args.text(1)));
        else
            client(id).inputPort().disconnectAll();
        break;
    case OutConnect:
        if (withSecond)
            client(id).outputPort().connect(MIDIEndpointInfo::fromText(args.text(1)));
        else
            client(id).outputPort().connectAll();
        break;
    case OutDisconnect:
        if (withSecond)
            client(id).outputPort().disconnect(MIDIEndpointInfo::fromText(args.text(1)));
        else
            client(id).outputPort().disconnectAll();
        break;
    case Send:
        if (withSecond) {
            MIDIClient& target = client(id);
            Bytes bytes = args.bytes(1);
            target.outputPort().send(bytes.data(), static_cast<long>(bytes.size()));
        }
        break;
    case Thru:
        if (withSecond)
            delegate(id).setThru(args.boolean(1));
        break;
    }
}

} // namespace orvant
