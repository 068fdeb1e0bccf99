#pragma once

#include "core/NativeCall.h"

namespace orvant {

// $$midi: the registry's MIDI client: endpoint lists as JSON, connect and disconnect, send
// of hexadecimal bytes, the sound settings, and which MIDI system is in use ("server": "ALSA",
// "JACK", "PipeWire", or empty while none is reachable). Later outcomes arrive as "midi" events.
class NativeCall_midi : public NativeCall {
public:
    explicit NativeCall_midi(NativeObjects& registry);
    std::string_view name() const override { return "midi"; }

protected:
    // After the shared port methods.
    enum { Server = 100 };
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
