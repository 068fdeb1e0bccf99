// A discovery reply of any bytes from any address: a device read from it survives its trip
// through the pages' JSON, and JSON of any shape is refused without harm.

#include "FuzzCheck.h"
#include "net/VorloDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using orvant::Json;
using orvant::VorloDevice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t reply[VorloDevice::kReplySize] = {};
    std::memcpy(reply, data, size < sizeof reply ? size : sizeof reply);
    std::uint32_t peer = 0x0100007F; // 127.0.0.1 in network order
    if (size >= sizeof reply + 4)
        std::memcpy(&peer, data + sizeof reply, 4);

    if (auto device = VorloDevice::fromReply(reply, peer)) {
        FUZZ_CHECK(device->port != 0 && device->caps != 0 && !device->address.empty());
        Json json = device->toJson();
        FUZZ_CHECK(json.size() == 9);
        FUZZ_CHECK(VorloDevice::fromJson(orvant::parseJson(orvant::writeJson(json))) == *device);
    }

    // What a page could hand back as a device.
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        VorloDevice::fromJson(orvant::parseJson(text));
    } catch (const orvant::JsonKindError&) {
    }
    return 0;
}
