#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tk30 {

using Bytes = std::vector<uint8_t>;

// The TK-30's system-exclusive identity: the same values as the editor's product settings.
inline constexpr uint8_t kManufacturerId = 0x7D;
inline constexpr uint8_t kModelId[5] = {0x00, 0x00, 0x00, 0x02, 0x1E};
inline constexpr uint8_t kDefaultDeviceId = 0x10;
inline constexpr uint8_t kAnyDevice = 0x7F;
inline constexpr uint8_t kRQ1 = 0x11;
inline constexpr uint8_t kDT1 = 0x12;
inline constexpr size_t kHeaderLength = 8; // F0, maker, device, model

// 7-bit wire notation (four 7-bit bytes read as one number) and linear addresses.
uint32_t toLinear(uint32_t sevenBit);
uint32_t toSevenBit(uint32_t linear);

// The byte that brings the sum of the covered bytes to a multiple of 128.
uint8_t checksum(const uint8_t* data, size_t length);

// The header F0, maker, device id, model.
Bytes header(uint8_t deviceId);
Bytes dataSet(uint8_t deviceId, uint32_t linearAddress, const Bytes& data);
Bytes dataRequest(uint8_t deviceId, uint32_t linearAddress, uint32_t size);
Bytes identityReply(uint8_t deviceId);

std::string toHex(const Bytes& bytes);
// Hexadecimal text to bytes; false for text of odd length or with other characters.
bool fromHex(std::string_view text, Bytes& out);

} // namespace tk30
