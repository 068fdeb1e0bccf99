/*
 * Posts the player's reports as "player" events with the path as their one argument; stopped goes
 * out under the name "stop".
 */
#include "modules/player/_AudioPlayerDelegate.h"

#include "core/NativeCall.h"

namespace orvant {

namespace {
constexpr const char* kModule = "player";
}

void _AudioPlayerDelegate::eof(const std::string& path) {
    queue_.post(makeEvent(kModule, "eof", {path}));
}

void _AudioPlayerDelegate::stopped(const std::string& path) {
    queue_.post(makeEvent(kModule, "stop", {path}));
}

void _AudioPlayerDelegate::error(const std::string& path) {
    queue_.post(makeEvent(kModule, "error", {path}));
}

} // namespace orvant
