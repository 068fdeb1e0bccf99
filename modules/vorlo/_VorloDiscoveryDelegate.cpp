/*
 * Writes the found device to JSON at once, so the event needs no reference to it.
 */
#include "modules/vorlo/_VorloDiscoveryDelegate.h"

#include "core/Json.h"
#include "core/NativeCall.h"

namespace orvant {

void _VorloDiscoveryDelegate::found(const VorloDevice& device) {
    queue_.post(makeEvent("vorlo", "found", {writeJson(device.toJson())}));
}

} // namespace orvant
