#include "midi/RtMidiBackend.h"

#include "midi/MIDIEndpointInfo.h"

#include <RtMidi.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvant {

namespace {

// Collects what RtMidi reports instead of letting it print or throw.
struct ErrorTrap {
    bool failed = false;
    RtMidiError::Type type = RtMidiError::UNSPECIFIED;

    void clear() { failed = false; }
    static void callback(RtMidiError::Type type, const std::string&, void* self) {
        auto* trap = static_cast<ErrorTrap*>(self);
        trap->failed = true;
        trap->type = type;
    }
};

void silent(const char*) {}

enum class Choice { Auto, Alsa, Jack };

Choice choiceFromEnvironment() {
    const char* forced = std::getenv("ORVANT_MIDI_API");
    if (forced && std::strcmp(forced, "alsa") == 0)
        return Choice::Alsa;
    if (forced && std::strcmp(forced, "jack") == 0)
        return Choice::Jack;
    return Choice::Auto;
}

// The sequencer is usable when its device opens; asking ALSA itself would print on failure.
bool alsaUsable() {
    int fd = ::open("/dev/snd/seq", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool isOwnPath(const std::string& path) {
    const std::string product = productNameOf(path);
    const std::string& own = RtMidiBackend::ownClientName();
    if (product.compare(0, own.size(), own) != 0)
        return false;
    // JACK makes a repeated client name unique by appending "-NN".
    return product.size() == own.size() || product[own.size()] == '-';
}

std::string pathOf(const std::string& name, RtMidi::Api api) {
    return api == RtMidi::LINUX_ALSA ? alsaInterfacePath(name) : name;
}

// Index of the first port with this path, or -1.
template <class Port>
int findPort(Port& port, ErrorTrap& trap, RtMidi::Api api, const std::string& path) {
    trap.clear();
    unsigned count = port.getPortCount();
    if (trap.failed)
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        trap.clear();
        std::string name = port.getPortName(i);
        if (!trap.failed && pathOf(name, api) == path)
            return static_cast<int>(i);
    }
    return -1;
}

// Null when the listing object has lost its system.
template <class Port>
std::optional<std::vector<std::string>> listPorts(Port& port, ErrorTrap& trap, RtMidi::Api api) {
    std::vector<std::string> paths;
    trap.clear();
    unsigned count = port.getPortCount();
    if (trap.failed)
        return std::nullopt;
    for (unsigned i = 0; i < count; ++i) {
        trap.clear();
        std::string name = port.getPortName(i);
        if (trap.failed || name.empty())
            continue;
        std::string path = pathOf(name, api);
        if (!isOwnPath(path))
            paths.push_back(std::move(path));
    }
    return paths;
}

std::string nextPortName(const char* kind) {
    static std::atomic<unsigned> counter{0};
    return std::string(kind) + "-" + std::to_string(++counter);
}

// One connection to the MIDI system. With JACK, a client of our own watches the server, so
// that everything opened on it is closed when it goes: libjack must see all clients of a dead
// server closed before it can talk to a new one.
struct Generation {
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    jack_client_t* watch = nullptr;
    std::atomic<bool> alive{true};

    static void serverGone(void* self) { static_cast<Generation*>(self)->alive = false; }
};

// Our own JACK port of that short name (names carry a counter, so it is unique).
jack_port_t* findOwnJackPort(Generation& generation, const std::string& shortName,
                             unsigned long direction) {
    const char** names =
        jack_get_ports(generation.watch, nullptr, JACK_DEFAULT_MIDI_TYPE, direction);
    jack_port_t* found = nullptr;
    for (std::size_t i = 0; names && names[i] && !found; ++i) {
        std::string full = names[i];
        auto colon = full.find(':');
        if (colon != std::string::npos && full.substr(colon + 1) == shortName && isOwnPath(full))
            found = jack_port_by_name(generation.watch, names[i]);
    }
    if (names)
        jack_free(names);
    return found;
}

bool jackConnected(Generation& generation, jack_port_t* own, const std::string& other) {
    return generation.alive && own && jack_port_connected_to(own, other.c_str()) > 0;
}

// RtMidi does not check its connect, and the port list may have moved meanwhile; a new
// connection shows in the graph from the server's next cycle on.
bool waitForJackConnection(Generation& generation, jack_port_t* own, const std::string& other) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!jackConnected(generation, own, other)) {
        if (!own || !generation.alive || !jack_port_by_name(generation.watch, other.c_str()) ||
            std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An RtMidi object opened on a port; release() closes it, at the latest when its generation
// ends.
class Handle {
public:
    virtual ~Handle() = default;
    virtual void release() = 0;
};

class InputHandle : public Handle {
public:
    InputHandle(std::shared_ptr<Generation> generation, MIDIBackend::InputHandler handler)
        : generation_(std::move(generation)), handler_(std::move(handler)) {}
    ~InputHandle() override { release(); }

    bool open(const std::string& path) {
        const RtMidi::Api api = generation_->api;
        try {
            port_ = std::make_unique<RtMidiIn>(api, RtMidiBackend::ownClientName());
        } catch (const std::exception&) {
            return false;
        }
        port_->setErrorCallback(&ErrorTrap::callback, &trap_);
        port_->ignoreTypes(false, false, false);
        port_->setCallback(&InputHandle::received, this);
        int index = findPort(*port_, trap_, api, path);
        if (index < 0)
            return false;
        const std::string name = nextPortName("in");
        trap_.clear();
        port_->openPort(static_cast<unsigned>(index), name);
        if (trap_.failed || !port_->isPortOpen())
            return false;
        if (api == RtMidi::UNIX_JACK)
            return waitForJackConnection(
                *generation_, findOwnJackPort(*generation_, name, JackPortIsInput), path);
        return true;
    }

    void release() override {
        std::unique_ptr<RtMidiIn> doomed;
        {
            std::lock_guard guard(lock_);
            doomed = std::move(port_);
        }
        // Closing waits for a callback in progress; the callback takes no lock of ours.
        doomed.reset();
    }

private:
    static void received(double, std::vector<unsigned char>* message, void* self) {
        if (message && !message->empty())
            static_cast<InputHandle*>(self)->handler_(message->data(), message->size());
    }

    std::shared_ptr<Generation> generation_;
    std::mutex lock_;
    std::unique_ptr<RtMidiIn> port_;
    ErrorTrap trap_;
    MIDIBackend::InputHandler handler_;
};

class OutputHandle : public Handle {
public:
    explicit OutputHandle(std::shared_ptr<Generation> generation)
        : generation_(std::move(generation)) {}
    ~OutputHandle() override { release(); }

    bool open(const std::string& path) {
        const RtMidi::Api api = generation_->api;
        try {
            port_ = std::make_unique<RtMidiOut>(api, RtMidiBackend::ownClientName());
        } catch (const std::exception&) {
            return false;
        }
        port_->setErrorCallback(&ErrorTrap::callback, &trap_);
        int index = findPort(*port_, trap_, api, path);
        if (index < 0)
            return false;
        destination_ = path;
        const std::string name = nextPortName("out");
        trap_.clear();
        port_->openPort(static_cast<unsigned>(index), name);
        if (trap_.failed || !port_->isPortOpen())
            return false;
        if (api == RtMidi::UNIX_JACK) {
            own_ = findOwnJackPort(*generation_, name, JackPortIsOutput);
            return waitForJackConnection(*generation_, own_, destination_);
        }
        return true;
    }

    std::uint32_t send(const std::uint8_t* data, std::size_t length) {
        std::lock_guard guard(lock_);
        if (!port_ || !destinationReached())
            return MIDIResultNoDevice;
        trap_.clear();
        port_->sendMessage(data, length);
        if (trap_.failed)
            return MIDIResultSystemError + static_cast<std::uint32_t>(trap_.type);
        return MIDIResultOk;
    }

    void release() override {
        std::unique_ptr<RtMidiOut> doomed;
        {
            std::lock_guard guard(lock_);
            doomed = std::move(port_);
        }
        doomed.reset();
    }

private:
    // Sending to a port that has gone succeeds silently in both systems, so look first.
    bool destinationReached() {
        if (generation_->api == RtMidi::UNIX_JACK)
            return jackConnected(*generation_, own_, destination_);
        return findPort(*port_, trap_, generation_->api, destination_) >= 0;
    }

    std::shared_ptr<Generation> generation_;
    std::mutex lock_;
    std::unique_ptr<RtMidiOut> port_;
    ErrorTrap trap_;
    std::string destination_;
    jack_port_t* own_ = nullptr;
};

class RtMidiInput : public MIDIBackendInput {
public:
    explicit RtMidiInput(std::shared_ptr<InputHandle> handle) : handle_(std::move(handle)) {}
    ~RtMidiInput() override { handle_->release(); }

private:
    std::shared_ptr<InputHandle> handle_;
};

class RtMidiOutput : public MIDIBackendOutput {
public:
    explicit RtMidiOutput(std::shared_ptr<OutputHandle> handle) : handle_(std::move(handle)) {}
    ~RtMidiOutput() override { handle_->release(); }
    std::uint32_t send(const std::uint8_t* data, std::size_t length) override {
        return handle_->send(data, length);
    }

private:
    std::shared_ptr<OutputHandle> handle_;
};

} // namespace

std::string alsaInterfacePath(const std::string& name) {
    auto space = name.rfind(' ');
    if (space == std::string::npos)
        return name;
    std::string tail = name.substr(space + 1);
    auto colon = tail.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == tail.size())
        return name;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (i != colon && (tail[i] < '0' || tail[i] > '9'))
            return name;
    return name.substr(0, space);
}

struct RtMidiBackend::System {
    std::shared_ptr<Generation> generation = std::make_shared<Generation>();
    ErrorTrap inTrap, outTrap;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    std::vector<std::weak_ptr<Handle>> handles;

    ~System() {
        for (auto& weak : handles)
            if (auto handle = weak.lock())
                handle->release();
        in.reset();
        out.reset();
        if (generation->watch)
            jack_client_close(generation->watch);
        generation->watch = nullptr;
    }

    void track(const std::shared_ptr<Handle>& handle) {
        std::erase_if(handles, [](const auto& weak) { return weak.expired(); });
        handles.push_back(handle);
    }

    static std::unique_ptr<System> connect(RtMidi::Api api) {
        auto system = std::make_unique<System>();
        system->generation->api = api;
        if (api == RtMidi::UNIX_JACK) {
            jack_status_t status;
            jack_client_t* watch =
                jack_client_open(ownClientName().c_str(), JackNoStartServer, &status);
            if (!watch)
                return nullptr;
            system->generation->watch = watch;
            jack_on_shutdown(watch, &Generation::serverGone, system->generation.get());
            jack_activate(watch);
        }
        try {
            system->in = std::make_unique<RtMidiIn>(api, ownClientName());
            system->out = std::make_unique<RtMidiOut>(api, ownClientName());
        } catch (const std::exception&) {
            return nullptr;
        }
        system->in->setErrorCallback(&ErrorTrap::callback, &system->inTrap);
        system->out->setErrorCallback(&ErrorTrap::callback, &system->outTrap);
        return system;
    }
};

RtMidiBackend::RtMidiBackend() {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        jack_set_error_function(&silent);
        jack_set_info_function(&silent);
    });
}

RtMidiBackend::~RtMidiBackend() = default;

const std::string& RtMidiBackend::ownClientName() {
    static const std::string name = [] {
        const char* given = std::getenv("ORVANT_MIDI_CLIENT_NAME");
        return given && *given ? std::string(given) : "Orvant-" + std::to_string(::getpid());
    }();
    return name;
}

RtMidiBackend::System* RtMidiBackend::reachable() {
    if (system_ && system_->generation->alive)
        return system_.get();
    system_.reset();
    const Choice choice = choiceFromEnvironment();
    if (choice == Choice::Alsa || (choice == Choice::Auto && alsaUsable()))
        system_ = alsaUsable() ? System::connect(RtMidi::LINUX_ALSA) : nullptr;
    if (!system_ && choice != Choice::Alsa)
        system_ = System::connect(RtMidi::UNIX_JACK);
    return system_.get();
}

std::vector<std::string> RtMidiBackend::inputPorts() {
    std::lock_guard guard(lock_);
    System* system = reachable();
    if (!system)
        return {};
    auto paths = listPorts(*system->in, system->inTrap, system->generation->api);
    if (!paths)
        system->generation->alive = false; // connect again on the next call
    return paths.value_or(std::vector<std::string>{});
}

std::vector<std::string> RtMidiBackend::outputPorts() {
    std::lock_guard guard(lock_);
    System* system = reachable();
    if (!system)
        return {};
    auto paths = listPorts(*system->out, system->outTrap, system->generation->api);
    if (!paths)
        system->generation->alive = false;
    return paths.value_or(std::vector<std::string>{});
}

std::unique_ptr<MIDIBackendInput> RtMidiBackend::openInput(const std::string& path,
                                                           InputHandler handler) {
    std::lock_guard guard(lock_);
    System* system = reachable();
    if (!system)
        return nullptr;
    auto handle = std::make_shared<InputHandle>(system->generation, std::move(handler));
    if (!handle->open(path))
        return nullptr;
    system->track(handle);
    return std::make_unique<RtMidiInput>(std::move(handle));
}

std::unique_ptr<MIDIBackendOutput> RtMidiBackend::openOutput(const std::string& path) {
    std::lock_guard guard(lock_);
    System* system = reachable();
    if (!system)
        return nullptr;
    auto handle = std::make_shared<OutputHandle>(system->generation);
    if (!handle->open(path))
        return nullptr;
    system->track(handle);
    return std::make_unique<RtMidiOutput>(std::move(handle));
}

std::shared_ptr<MIDIBackend> sharedRtMidiBackend() {
    static std::mutex lock;
    static std::weak_ptr<MIDIBackend> shared;
    std::lock_guard guard(lock);
    auto backend = shared.lock();
    if (!backend) {
        backend = std::make_shared<RtMidiBackend>();
        shared = backend;
    }
    return backend;
}

} // namespace orvant
