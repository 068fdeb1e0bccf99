/*
 * Tags one client's reports with its id and posts them as events, so that several clients can
 * share a queue. A received message may first be echoed to the client's own outputs and is then
 * posted with the drop report. The change event is the exception and carries no id.
 */
#include "modules/midi/_MIDIXClientDelegate.h"

#include "core/NativeCall.h"
#include "core/TextConversions.h"
#include "modules/midi/_MIDIClientDelegate.h"

namespace orvant {

namespace {
constexpr const char* kModule = "midix";
}

// The queue and the client are held by reference, so both must outlive this delegate.
_MIDIXClientDelegate::_MIDIXClientDelegate(EventQueue& queue, MIDIClient& client,
                                           std::int32_t clientId)
    : queue_(queue), client_(client), clientId_(clientId),
      lost_(queue, [clientId](std::uint64_t lost) {
          return makeEvent(kModule, "error",
                           {std::to_string(clientId),
                            std::to_string(_MIDIClientDelegate::kInputLost), std::to_string(lost)});
      }) {}

void _MIDIXClientDelegate::inputConnectFailed(const MIDIEndpointInfo& endpoint) {
    queue_.post(
        makeEvent(kModule, "connectfailed", {std::to_string(clientId_), endpointText(endpoint)}));
}

void _MIDIXClientDelegate::outputConnectFailed(const MIDIEndpointInfo& endpoint) {
    inputConnectFailed(endpoint);
}

void _MIDIXClientDelegate::changed() {
    if (clientId_ == 0)
        queue_.post(makeEvent(kModule, "changed"));
}

void _MIDIXClientDelegate::error(std::uint32_t code) {
    queue_.post(
        makeEvent(kModule, "error",
                  {std::to_string(clientId_), std::to_string(static_cast<std::int32_t>(code))}));
}

void _MIDIXClientDelegate::message(const std::uint8_t* data, std::size_t length,
                                   std::uint32_t timestamp) {
    // The atomic flag is read once per message, so another thread may call setThru meanwhile; a
    // message already past this test is not affected.
    if (thru_)
        client_.outputPort().send(data, static_cast<long>(length));
    queue_.post(
        makeEvent(kModule, "message",
                  {std::to_string(clientId_), bytesToHex(data, length), std::to_string(timestamp)}),
        lost_);
}

} // namespace orvant
