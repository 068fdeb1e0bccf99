/*
 * Turns the 84 bytes of a discovery reply into a VorloDevice, and a VorloDevice into JSON and
 * back. The two ways in refuse bad input differently: fromReply returns nothing, while fromJson
 * throws. No function here keeps state between calls, so a device is complete as soon as it is
 * returned.
 */
#include "net/VorloDevice.h"

#include "core/TextConversions.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvant {

namespace {

// A fixed-size text field: up to its first NUL or its end; invalid UTF-8 mended.
std::string field(const std::uint8_t* reply, std::size_t offset, std::size_t size) {
    const auto* start = reply + offset;
    // A text that fills its field has no NUL, so the search stops at size and the whole field is
    // taken.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(start, 0, size));
    return cutAtNulAndMend(start, end ? static_cast<std::size_t>(end - start) : size);
}

std::uint32_t be32(const std::uint8_t* p) {
    // Each byte but the last is widened before its shift, as a plain int would overflow at 24 bits
    // for bytes from 0x80 up.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

int integerMember(const Json& object, const char* key) {
    double n = jsonNumber(jsonMember(object, key));
    // Checked before the cast, since converting a double outside int's range is undefined; 2.0
    // passes, 2.5 and 2147483648 throw.
    if (!std::isfinite(n) || n != std::trunc(n) || n < -2147483648.0 || n > 2147483647.0)
        throw JsonKindError(std::string(key) + " is not an integer");
    return static_cast<int>(n);
}

} // namespace

std::optional<VorloDevice> VorloDevice::fromReply(const std::uint8_t* reply,
                                                  std::uint32_t peerAddress) {
    // The caller must supply all kReplySize bytes, as no length is passed.
    if (std::memcmp(reply, "VLDP", 4) != 0 || std::memcmp(reply + 4, "v1", 2) != 0)
        return std::nullopt;
    VorloDevice device;
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{peerAddress};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    device.address = text;
    // High byte first: 0x24 0x62 gives 9314.
    device.port = (reply[6] << 8) | reply[7];
    char serial[16];
    // A minus sign, eight hex digits and the NUL take 10 of the 16 bytes. With the text AB and the
    // bytes 00 00 00 2A the uid becomes AB-0000002A.
    std::snprintf(serial, sizeof serial, "-%08X", be32(reply + 8));
    device.uid = field(reply, 36, 8) + serial;
    device.caps = reply[12];
    device.image = reply[13];
    device.status = reply[14];
    device.manufacturer = field(reply, 20, 16);
    device.version = field(reply, 44, 8);
    device.name = field(reply, 52, 16);
    if (peerAddress == 0 || device.port == 0 || device.caps == 0)
        return std::nullopt;
    return device;
}

Json VorloDevice::toJson() const {
    return Json{
        {"VorloDeviceAddressKey", address},
        {"VorloDevicePortNoKey", port},
        {"VorloDeviceUIDKey", uid},
        {"VorloDeviceCapsKey", caps},
        {"VorloDeviceImageKey", image},
        {"VorloDeviceStatusKey", status},
        {"VorloDeviceManufacturerKey", manufacturer},
        {"VorloDeviceVersionKey", version},
        {"VorloDeviceNameKey", name},
    };
}

VorloDevice VorloDevice::fromJson(const Json& value) {
    const Json& object = jsonObject(value);
    VorloDevice device;
    device.address = jsonString(jsonMember(object, "VorloDeviceAddressKey"));
    device.port = integerMember(object, "VorloDevicePortNoKey");
    device.uid = jsonString(jsonMember(object, "VorloDeviceUIDKey"));
    device.caps = integerMember(object, "VorloDeviceCapsKey");
    device.image = integerMember(object, "VorloDeviceImageKey");
    device.status = integerMember(object, "VorloDeviceStatusKey");
    device.manufacturer = jsonString(jsonMember(object, "VorloDeviceManufacturerKey"));
    device.version = jsonString(jsonMember(object, "VorloDeviceVersionKey"));
    device.name = jsonString(jsonMember(object, "VorloDeviceNameKey"));
    return device;
}

} // namespace orvant
