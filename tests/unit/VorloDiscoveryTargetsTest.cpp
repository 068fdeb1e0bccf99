/*
 * Checks how the discovery setting is split into addresses and ports, and how the datagram sent to
 * them is laid out.
 */
#include "net/VorloDiscoveryTargets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace orvant;

namespace {

// Takes the address in host order for readable literals and stores it in network order; the port
// stays in host order.
VorloDiscoveryTarget target(std::uint32_t hostOrder, std::uint16_t port) {
    return {htonl(hostOrder), port};
}

} // namespace

TEST(VorloDiscoveryTargets, TheSettingNamesAddressesWithOptionalPorts) {
    using Targets = std::vector<VorloDiscoveryTarget>;
    // An entry without a port gets 9314. Short addresses, host names, empty entries and ports
    // outside 1 to 65535 are dropped one by one, leaving the good entries in order.
    struct Case {
        const char* setting;
        Targets targets;
    } cases[] = {
        {"127.0.0.1", {target(0x7F000001, 9314)}},
        {"127.0.0.1:19314", {target(0x7F000001, 19314)}},
        {"127.0.0.1:19314, 127.0.0.2", {target(0x7F000001, 19314), target(0x7F000002, 9314)}},
        // Unusable entries are left out, never replaced by a broadcast.
        {"127.1,127.0.0.3", {target(0x7F000003, 9314)}},
        {"127.0.0.1:0,127.0.0.1:65536,127.0.0.1:x,127.0.0.1:", {}},
        {"localhost,,", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseVorloDiscoveryTargets(c.setting), c.targets) << c.setting;
}

TEST(VorloDiscoveryTargets, TheDatagramCarriesTheListenerPortBigEndian) {
    auto datagram = vorloDiscoveryDatagram(0xA1B2);
    EXPECT_EQ(std::string(datagram.begin(), datagram.begin() + 6), "VLDPv1");
    EXPECT_EQ(datagram[6], 0xA1);
    EXPECT_EQ(datagram[7], 0xB2);
}
