/*
 * Turns a requested MIDI system name into an open port that the caller owns. A named system is
 * final and its failure reaches the caller; without a name, a std::runtime_error from ALSA leads
 * on to JACK, whose own error then gets out.
 */
#include "MidiPortChoice.h"

#include "AlsaMidiPort.h"
#include "JackMidiPort.h"

#include <cstdlib>
#include <stdexcept>

namespace tk30 {

std::unique_ptr<MidiPort> openMidiPort(const std::string& requested, const std::string& name) {
    std::string api = requested;
    if (api.empty() && std::getenv("ORVANT_MIDI_API")) {
        api = std::getenv("ORVANT_MIDI_API");
    }
    if (api == "jack") {
        return std::make_unique<JackMidiPort>(name);
    }
    if (api == "alsa") {
        return std::make_unique<AlsaMidiPort>(name);
    }
    if (!api.empty()) {
        throw std::runtime_error("unknown MIDI system " + api + " (alsa or jack)");
    }
    try {
        return std::make_unique<AlsaMidiPort>(name);
    } catch (const std::runtime_error&) {
        return std::make_unique<JackMidiPort>(name);
    }
}

} // namespace tk30
