/*
 * Adds numbered clients to the shared port methods. A page first calls "client" with a count, then
 * gives an id as the first argument when connecting, sending or setting thru. The id is a position
 * in the list kept by MIDIServices, which holds each client beside its delegate. Endpoint lists
 * and the sound settings take no id and go through the shared client.
 */
#include "modules/midi/NativeCall_midix.h"

#include "core/NativeObjects.h"
#include "midi/MIDIClient.h"
#include "modules/midi/MIDIPortMethods.h"
#include "modules/midi/MIDIServices.h"
#include "modules/midi/_MIDIXClientDelegate.h"

#include <stdexcept>

namespace orvant {

namespace {

// After the methods shared with the midi module.
enum Method {
    // Numbering goes on where the shared methods end, so the two sets cannot collide in invoke.
    Client = kMIDIPortMethodCount,
    Thru,
};

} // namespace

NativeCall_midix::NativeCall_midix(NativeObjects& registry) : NativeCall(registry) {
    for (int method = 0; method < kMIDIPortMethodCount; ++method)
        registerMethod(kMIDIPortMethodNames[method], method);
    registerMethod("client", Client);
    registerMethod("thru", Thru);
}

void NativeCall_midix::createClients(std::int32_t count) {
    auto& list = registry().group<MIDIServices>().midixClients();
    // Only the first filling counts: asking for 4 and later for 8 leaves ids 0 to 3. A count of
    // zero or less leaves the list empty, so a later call can still fill it.
    if (!list.empty())
        return;
    for (std::int32_t id = 0; id < count; ++id) {
        MidixClient entry;
        entry.client = std::make_unique<MIDIClient>(registry().group<MIDIServices>().backend());
        // The delegate is given a reference to the client, so the client is made first. Moving the
        // entry into the list keeps that reference valid, since only the owning pointer moves and
        // not the client.
        entry.delegate =
            std::make_unique<_MIDIXClientDelegate>(registry().eventQueue(), *entry.client, id);
        entry.client->setDelegate(entry.delegate.get());
        entry.client->inputPort().setInputDelegate(entry.delegate.get());
        list.push_back(std::move(entry));
    }
}

MIDIClient& NativeCall_midix::client(std::int32_t id) {
    auto& list = registry().group<MIDIServices>().midixClients();
    // With 4 clients, ids 0 to 3 pass, while -1 and 4 throw.
    if (id < 0 || static_cast<std::size_t>(id) >= list.size())
        throw std::out_of_range("midix client id");
    return *list[static_cast<std::size_t>(id)].client;
}

_MIDIXClientDelegate& NativeCall_midix::delegate(std::int32_t id) {
    // Called for its range check alone, as the indexing below has none.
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
    case Thru:
        if (args.size() > 1)
            delegate(args.integer(0)).setThru(args.boolean(1));
        return;
    default:
        break;
    }
    if (!worksOnClient(index)) {
        invokeMIDIPortMethod(
            index, [&]() -> MIDIClient& { return shared; }, shared, args, 0, result);
        return;
    }
    // A call without an id is ignored rather than taken as id 0.
    if (args.size() == 0)
        return;
    const std::int32_t id = args.integer(0);
    // The method's own arguments start at 1, behind the id. The id is looked up only when a client
    // is needed, so "send" with an unknown id and no data returns without throwing.
    invokeMIDIPortMethod(
        index, [&]() -> MIDIClient& { return client(id); }, shared, args, 1, result);
}

} // namespace orvant
