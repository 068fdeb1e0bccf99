/*
 * Reads the target setting and builds the datagram, both as plain functions of their arguments: a
 * bad entry is skipped and the rest of the list still counts.
 */
#include "net/VorloDiscoveryTargets.h"

#include "net/Socket.h"

namespace orvant {

std::vector<VorloDiscoveryTarget> parseVorloDiscoveryTargets(const std::string& setting) {
    std::vector<VorloDiscoveryTarget> targets;
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t comma = setting.find(',', start);
        std::string entry =
            setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // One past the end stops the loop after the last entry. A trailing comma leaves start
        // equal to the size, so one empty entry follows and is skipped.
        start = comma == std::string::npos ? setting.size() + 1 : comma + 1;
        // Spaces around an entry are allowed; inside it they are not.
        auto first = entry.find_first_not_of(' ');
        auto last = entry.find_last_not_of(' ');
        if (first == std::string::npos)
            continue;
        entry = entry.substr(first, last - first + 1);
        std::uint16_t port = kVorloDiscoveryPort;
        if (auto colon = entry.find(':'); colon != std::string::npos) {
            std::string digits = entry.substr(colon + 1);
            entry.resize(colon);
            // At most five digits keep stoul within range; 70000 gets this far and falls to the
            // next test, while +80 and 80:90 stop here.
            if (digits.empty() || digits.size() > 5 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            unsigned long n = std::stoul(digits);
            if (n == 0 || n > 65535)
                continue;
            port = static_cast<std::uint16_t>(n);
        }
        if (auto address = Socket::parseAddress(entry))
            targets.push_back({*address, port});
    }
    return targets;
}

// Port 9314 ends the datagram with 0x24 and 0x62.
std::array<std::uint8_t, 8> vorloDiscoveryDatagram(std::uint16_t listenerPort) {
    return {'V',
            'L',
            'D',
            'P',
            'v',
            '1',
            static_cast<std::uint8_t>(listenerPort >> 8),
            static_cast<std::uint8_t>(listenerPort)};
}

} // namespace orvant
