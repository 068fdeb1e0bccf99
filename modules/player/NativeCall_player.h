#pragma once

#include "modules/player/AudioStreamCall.h"

#include <string>

namespace orvant {

// $$player: the registry's WAV player. Ends of files, stops and read errors arrive as
// "player" events.
class NativeCall_player : public AudioStreamCall {
public:
    explicit NativeCall_player(NativeObjects& registry);
    std::string_view name() const override { return "player"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override;
};

// A path from the page: each "file:///" becomes "/" and a file URL's %XX escapes are
// decoded, so both plain paths and file URLs open the file they name.
std::string playerPath(const std::string& given);

} // namespace orvant
