#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

// Where discovery sends its datagram. No I/O, so tests give it texts.
struct VorloDiscoveryTarget {
    std::uint32_t address; // IPv4, network order
    std::uint16_t port;
    bool operator==(const VorloDiscoveryTarget&) const = default;
};

inline constexpr std::uint16_t kVorloDiscoveryPort = 9314;

// The targets a setting such as "127.0.0.1:19314,127.0.0.2" names: dotted IPv4, each with an
// optional port (9314 without). Entries that are not of that form are left out; a present
// setting never means "broadcast", even when nothing in it is usable.
std::vector<VorloDiscoveryTarget> parseVorloDiscoveryTargets(const std::string& setting);

// The 8-byte datagram: "VLDPv1" and the listener's TCP port, big-endian.
std::array<std::uint8_t, 8> vorloDiscoveryDatagram(std::uint16_t listenerPort);

} // namespace orvant
