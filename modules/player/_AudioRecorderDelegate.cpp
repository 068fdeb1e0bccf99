/*
 * Posts the recorder's reports as "recorder" events that carry the path, with stopped named
 * "stop".
 */
#include "modules/player/_AudioRecorderDelegate.h"

#include "core/NativeCall.h"

namespace orvant {

namespace {
constexpr const char* kModule = "recorder";
}

void _AudioRecorderDelegate::stopped(const std::string& path) {
    queue_.post(makeEvent(kModule, "stop", {path}));
}

void _AudioRecorderDelegate::error(const std::string& path) {
    queue_.post(makeEvent(kModule, "error", {path}));
}

} // namespace orvant
