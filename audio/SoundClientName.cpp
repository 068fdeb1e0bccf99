/*
 * Settles the name at the first call, so later changes to the environment have no effect.
 */
#include "audio/SoundClientName.h"

#include <cstdlib>
#include <unistd.h>

namespace orvant {

const std::string& soundClientName() {
    static const std::string name = [] {
        const char* given = std::getenv("ORVANT_MIDI_CLIENT_NAME");
        // An empty variable counts as unset.
        return given && *given ? std::string(given) : "Orvant-" + std::to_string(::getpid());
    }();
    return name;
}

} // namespace orvant
