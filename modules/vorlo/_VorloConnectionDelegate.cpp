/*
 * Puts the link's reports into the event queue. The link changes share postDevice() and differ
 * just in the event name, while MIDI messages are posted with their bytes and time stamp.
 */
#include "modules/vorlo/_VorloConnectionDelegate.h"

#include "core/Json.h"
#include "core/NativeCall.h"
#include "core/TextConversions.h"

#include <string>

namespace orvant {

void _VorloConnectionDelegate::postDevice(std::string_view type, const VorloDevice& device) {
    // The device is written out during the call, so the event does not depend on the object
    // afterwards.
    queue_.post(makeEvent("vorlo", type, {writeJson(device.toJson())}));
}

void _VorloConnectionDelegate::connectFailed(const VorloDevice& device) {
    postDevice("connectfailed", device);
}

void _VorloConnectionDelegate::connected(const VorloDevice& device) {
    postDevice("connected", device);
}

void _VorloConnectionDelegate::closed(const VorloDevice& device) {
    postDevice("closed", device);
}

void _VorloConnectionDelegate::linkError(const VorloDevice& device) {
    // The event is named "error", unlike the method.
    postDevice("error", device);
}

void _VorloConnectionDelegate::message(const std::uint8_t* data, std::size_t length,
                                       std::uint32_t timestamp, unsigned) {
    queue_.post(
        makeEvent("vorlo", "message", {bytesToHex(data, length), std::to_string(timestamp)}));
}

} // namespace orvant
