/*
 * Names this program's MIDI client and ports, and recognises them again in port lists. The client
 * name is settled at the first call and then stays fixed.
 */
#include "midi/OwnPortNames.h"

#include "midi/MIDIEndpointInfo.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace orvant {

const std::string& ownMIDIClientName() {
    static const std::string name = [] {
        const char* given = std::getenv("ORVANT_MIDI_CLIENT_NAME");
        return given && *given ? std::string(given) : "Orvant-" + std::to_string(::getpid());
    }();
    return name;
}

bool isOwnPortPath(const std::string& path) {
    const std::string product = productNameOf(path);
    const std::string& own = ownMIDIClientName();
    // With own name "Orvant-12", "Orvant-12" and "Orvant-12-01" match, but "Orvant-123" does not,
    // because '3' follows the prefix.
    if (product.compare(0, own.size(), own) != 0)
        return false;
    // JACK makes a repeated client name unique by appending "-NN".
    return product.size() == own.size() || product[own.size()] == '-';
}

std::string nextOwnPortName(const char* kind) {
    // One counter serves all kinds: "in-1" may be followed by "out-2".
    static std::atomic<unsigned> counter{0};
    return std::string(kind) + "-" + std::to_string(++counter);
}

} // namespace orvant
