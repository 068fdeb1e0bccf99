#pragma once

#include "core/Json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvant {

// An amplifier on the network, as its discovery reply describes it and as pages see it in JSON.
struct VorloDevice {
    std::string address; // dotted IPv4 of the peer that replied
    int port = 0;        // its control port
    std::string uid;
    int caps = 0;
    int image = 0;
    int status = 0;
    std::string manufacturer;
    std::string version;
    std::string name;

    static constexpr std::size_t kReplySize = 84;

    // The device of an 84-byte discovery reply from `peerAddress` (IPv4, network order); none
    // for a wrong tag, or a zero address, port or caps. No I/O, so tests give it bytes.
    static std::optional<VorloDevice> fromReply(const std::uint8_t* reply,
                                                std::uint32_t peerAddress);

    // Exactly the nine keys, integers as numbers.
    Json toJson() const;
    // Every key required with its kind; anything else throws JsonKindError.
    static VorloDevice fromJson(const Json& value);

    bool operator==(const VorloDevice&) const = default;
};

} // namespace orvant
