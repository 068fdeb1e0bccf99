#pragma once

#include "SysEx.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tk30 {

// What the amplifier tells a host that looks for it on the network.
struct VorloIdentity {
    uint16_t controlPort = 0;
    uint32_t serial = 0x00030001;
    uint8_t caps = 0x03; // MIDI and audio
    uint8_t image = 1;
    uint8_t status = 0;
    std::string manufacturer = "Tarvik";
    std::string uid = "TK30AMP0"; // first part of the uid, 8 bytes at most
    std::string version = "1.0";
    std::string name = "TK-30";

    static constexpr size_t kReplySize = 84;
    static constexpr size_t kDatagramSize = 8;

    // The 84-byte reply; text fields cut to their size, the rest NUL.
    Bytes reply() const;
    // The host's listener port from a discovery datagram; none for anything else.
    static std::optional<uint16_t> datagramPort(const uint8_t* data, size_t length);
};

} // namespace tk30
