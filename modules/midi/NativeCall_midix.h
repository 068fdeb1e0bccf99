#pragma once

#include "core/NativeCall.h"

namespace orvant {

class MIDIClient;
class _MIDIXClientDelegate;

// $$midix: several MIDI clients addressed by id, each with MIDI thru to its own outputs.
// Endpoint lists come from the midi module's client. Events are "midix" with the client id.
class NativeCall_midix : public NativeCall {
public:
    explicit NativeCall_midix(NativeObjects& registry);
    std::string_view name() const override { return "midix"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;

private:
    void createClients(std::int32_t count);
    // Throws std::out_of_range ("system exception") for an id outside the list.
    MIDIClient& client(std::int32_t id);
    _MIDIXClientDelegate& delegate(std::int32_t id);
};

} // namespace orvant
