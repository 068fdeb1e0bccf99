#pragma once

#include "modules/player/AudioStreamCall.h"

namespace orvant {

// $$recorder: the registry's WAV recorder. Finished files and write errors arrive as
// "recorder" events.
class NativeCall_recorder : public AudioStreamCall {
public:
    explicit NativeCall_recorder(NativeObjects& registry);
    std::string_view name() const override { return "recorder"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

} // namespace orvant
