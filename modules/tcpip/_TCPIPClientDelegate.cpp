/*
 * Posts one connection's bytes and its close as events, and keeps the close event's number to tell
 * when it was handed out.
 */
#include "modules/tcpip/_TCPIPClientDelegate.h"

#include "core/NativeCall.h"
#include "core/TextConversions.h"

namespace orvant {

void _TCPIPClientDelegate::read(const std::uint8_t* data, std::size_t length) {
    queue_.post(makeEvent("tcpip", "read", {std::to_string(fd_), bytesToHex(data, length)}));
}

void _TCPIPClientDelegate::closed() {
    closedEvent_ = queue_.post(makeEvent("tcpip", "closed", {std::to_string(fd_)}));
}

bool _TCPIPClientDelegate::closedTaken() {
    const std::uint64_t event = closedEvent_.load();
    // Zero means nothing was posted yet; for event 7 this turns true once the queue's count
    // reaches 7.
    return event != 0 && queue_.handedOut() >= event;
}

} // namespace orvant
