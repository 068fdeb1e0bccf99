/*
 * Picks one MIDI connection, ALSA or JACK, and forwards each listing and open to it. Every
 * forwarding method takes lock_ and then asks reachable(), which keeps a live connection or
 * replaces a dead one. With no connection the answer is an empty list, a null pointer or an empty
 * name.
 */
#include "midi/MIDISystemBackend.h"

#include "midi/JackMidiBackend.h"
#include "midi/OwnPortNames.h"
#include "midi/RtMidiBackend.h"

#include <jack/jack.h>

#include <cstdlib>
#include <cstring>

namespace orvant {

namespace {

void silent(const char*) {}

enum class Choice { Auto, Alsa, Jack };

// An unset variable or any other value, including "ALSA" in capitals, means Auto.
Choice choiceFromEnvironment() {
    const char* forced = std::getenv("ORVANT_MIDI_API");
    if (forced && std::strcmp(forced, "alsa") == 0)
        return Choice::Alsa;
    if (forced && std::strcmp(forced, "jack") == 0)
        return Choice::Jack;
    return Choice::Auto;
}

} // namespace

MIDISystemBackend::MIDISystemBackend() {
    // libjack prints every failed connect to a server that is not there.
    static std::once_flag quiet;
    // The two handlers are global to libjack, so setting them once serves every later backend
    // object.
    std::call_once(quiet, [] {
        jack_set_error_function(&silent);
        jack_set_info_function(&silent);
    });
}

MIDISystemBackend::~MIDISystemBackend() = default;

// Call with lock_ held, and use the result only while holding it: a later call may destroy the
// connection. The choice is made only when there is no live connection, so a working JACK
// connection is kept even if ALSA becomes usable meanwhile.
MIDIConnection* MIDISystemBackend::reachable() {
    if (connection_ && connection_->alive())
        return connection_.get();
    // The old connection goes before a new one is made; for ALSA this also closes the ports opened
    // through it.
    connection_.reset();
    const Choice choice = choiceFromEnvironment();
    if (choice == Choice::Alsa || (choice == Choice::Auto && RtMidiBackend::usable()))
        connection_ = RtMidiBackend::connect();
    // Auto also gets here when the sequencer looked usable but connecting to it failed. A forced
    // "alsa" does not fall back to JACK.
    if (!connection_ && choice != Choice::Alsa)
        connection_ = JackMidiBackend::connect(ownMIDIClientName());
    return connection_.get();
}

std::vector<std::string> MIDISystemBackend::inputPorts() {
    std::lock_guard guard(lock_);
    MIDIConnection* connection = reachable();
    return connection ? connection->inputPorts() : std::vector<std::string>{};
}

std::vector<std::string> MIDISystemBackend::outputPorts() {
    std::lock_guard guard(lock_);
    MIDIConnection* connection = reachable();
    return connection ? connection->outputPorts() : std::vector<std::string>{};
}

std::unique_ptr<MIDIBackendInput> MIDISystemBackend::openInput(const std::string& path,
                                                               InputHandler handler) {
    std::lock_guard guard(lock_);
    MIDIConnection* connection = reachable();
    return connection ? connection->openInput(path, std::move(handler)) : nullptr;
}

std::unique_ptr<MIDIBackendOutput> MIDISystemBackend::openOutput(const std::string& path) {
    std::lock_guard guard(lock_);
    MIDIConnection* connection = reachable();
    return connection ? connection->openOutput(path) : nullptr;
}

std::string MIDISystemBackend::systemName() {
    std::lock_guard guard(lock_);
    MIDIConnection* connection = reachable();
    return connection ? connection->systemName() : std::string();
}

std::shared_ptr<MIDIBackend> sharedMIDIBackend() {
    static std::mutex lock;
    // Held weakly, so the backend lives only as long as someone keeps the returned pointer; the
    // next call after that builds a new one.
    static std::weak_ptr<MIDIBackend> shared;
    std::lock_guard guard(lock);
    auto backend = shared.lock();
    if (!backend) {
        backend = std::make_shared<MIDISystemBackend>();
        shared = backend;
    }
    return backend;
}

std::string midiSystemName() {
    auto* system = dynamic_cast<MIDISystemBackend*>(sharedMIDIBackend().get());
    return system ? system->systemName() : std::string();
}

} // namespace orvant
