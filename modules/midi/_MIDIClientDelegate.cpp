/*
 * Packs the client's callbacks into text events and posts them on the queue it was given. Received
 * messages are posted together with the drop report, which counts the lost ones; connection,
 * change and error events use the plain post.
 */
#include "modules/midi/_MIDIClientDelegate.h"

#include "core/NativeCall.h"
#include "core/TextConversions.h"

namespace orvant {

namespace {
constexpr const char* kModule = "midi";
}

_MIDIClientDelegate::_MIDIClientDelegate(EventQueue& queue)
    : queue_(queue), lost_(queue, [](std::uint64_t lost) {
          return makeEvent(kModule, "error", {std::to_string(kInputLost), std::to_string(lost)});
      }) {}

void _MIDIClientDelegate::inputConnectFailed(const MIDIEndpointInfo& endpoint) {
    queue_.post(makeEvent(kModule, "connectfailed", {endpointText(endpoint)}));
}

void _MIDIClientDelegate::outputConnectFailed(const MIDIEndpointInfo& endpoint) {
    // The same event as for an input, so only the endpoint text can tell the two apart.
    queue_.post(makeEvent(kModule, "connectfailed", {endpointText(endpoint)}));
}

void _MIDIClientDelegate::changed() {
    queue_.post(makeEvent(kModule, "changed"));
}

void _MIDIClientDelegate::error(std::uint32_t code) {
    // The cast brings back the sign: 0xFFFFFFFF is sent as "-1".
    queue_.post(makeEvent(kModule, "error", {std::to_string(static_cast<std::int32_t>(code))}));
}

void _MIDIClientDelegate::message(const std::uint8_t* data, std::size_t length,
                                  std::uint32_t timestamp) {
    queue_.post(
        makeEvent(kModule, "message", {bytesToHex(data, length), std::to_string(timestamp)}),
        lost_);
}

} // namespace orvant
