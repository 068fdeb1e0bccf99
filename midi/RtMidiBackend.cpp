/*
 * Lists and opens ALSA sequencer ports through RtMidi. Two long-lived objects in System do the
 * listing, while each opened port gets an RtMidi object of its own inside a Handle. The client
 * owns a thin wrapper that shares the Handle, and System tracks it weakly, so either side can
 * close the port first. Calls into RtMidi follow one pattern: clear the trap, call, then look at
 * failed. A failed port count marks the system as not alive, which makes the owner connect again.
 */
#include "midi/RtMidiBackend.h"

#include "midi/OwnPortNames.h"

#include <RtMidi.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace orvant {

namespace {

// Collects what RtMidi reports instead of letting it print or throw.
struct ErrorTrap {
    bool failed = false;
    // Keeps its last value after clear(), so it means something only while failed is set.
    RtMidiError::Type type = RtMidiError::UNSPECIFIED;

    void clear() { failed = false; }
    static void callback(RtMidiError::Type type, const std::string&, void* self) {
        auto* trap = static_cast<ErrorTrap*>(self);
        trap->failed = true;
        trap->type = type;
    }
};

// Index of the first port with this path, or -1.
int findPort(RtMidi& port, ErrorTrap& trap, const std::string& path) {
    // Port numbers shift as devices come and go, so the index is good only for immediate use. If
    // two ports have the same path, the first one wins.
    trap.clear();
    unsigned count = port.getPortCount();
    if (trap.failed)
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        trap.clear();
        std::string name = port.getPortName(i);
        if (!trap.failed && alsaInterfacePath(name) == path)
            return static_cast<int>(i);
    }
    return -1;
}

// Null when the listing object has lost its system.
std::optional<std::vector<std::string>> listPorts(RtMidi& port, ErrorTrap& trap) {
    std::vector<std::string> paths;
    trap.clear();
    unsigned count = port.getPortCount();
    if (trap.failed)
        return std::nullopt;
    for (unsigned i = 0; i < count; ++i) {
        trap.clear();
        std::string name = port.getPortName(i);
        // A port can vanish between the count and the name. That skips this port only; a failed
        // count above gives up the whole list.
        if (trap.failed || name.empty())
            continue;
        std::string path = alsaInterfacePath(name);
        if (!isOwnPortPath(path))
            paths.push_back(std::move(path));
    }
    return paths;
}

// An RtMidi object opened on a port; release() closes it, at the latest when its system ends.
class Handle {
public:
    virtual ~Handle() = default;
    virtual void release() = 0;
};

// What inputs and outputs share: the object, its error trap and the open by path.
template <class Port> class PortHandle : public Handle {
public:
    // Closes the port while trap_ still exists. Left to member destruction, trap_ would go first,
    // as it is declared after port_, and RtMidi holds a pointer to it.
    ~PortHandle() override { release(); }

    void release() override {
        std::unique_ptr<Port> doomed;
        {
            // Taking the pointer under the lock waits for a send in progress and makes later sends
            // find null. A second release() finds null too and does nothing.
            std::lock_guard guard(lock_);
            doomed = std::move(port_);
        }
        // Closing waits for a callback in progress; the callback takes no lock of ours.
        doomed.reset();
    }

protected:
    // `prepare` readies the new object before it opens (callbacks, filters).
    template <class Prepare> bool open(const std::string& path, const char* kind, Prepare prepare) {
        // The constructor runs before an error callback can be set, so its failures arrive as
        // exceptions.
        try {
            port_ = std::make_unique<Port>(RtMidi::LINUX_ALSA, ownMIDIClientName());
        } catch (const std::exception&) {
            return false;
        }
        port_->setErrorCallback(&ErrorTrap::callback, &trap_);
        prepare(*port_);
        // Looked up on the same object that opens the port, right before the open, since the
        // number may differ from that in an earlier listing.
        int index = findPort(*port_, trap_, path);
        if (index < 0)
            return false;
        trap_.clear();
        port_->openPort(static_cast<unsigned>(index), nextOwnPortName(kind));
        return !trap_.failed && port_->isPortOpen();
    }

    std::mutex lock_;
    std::unique_ptr<Port> port_;
    ErrorTrap trap_;
};

class InputHandle : public PortHandle<RtMidiIn> {
public:
    explicit InputHandle(MIDIBackend::InputHandler handler) : handler_(std::move(handler)) {}

    bool open(const std::string& path) {
        return PortHandle::open(path, "in", [this](RtMidiIn& in) {
            // RtMidi drops system exclusive, timing and active sensing messages by default; three
            // times false lets them all through.
            in.ignoreTypes(false, false, false);
            // Set before the port opens, so that the first messages go to the handler and not into
            // RtMidi's own queue.
            in.setCallback(&InputHandle::received, this);
        });
    }

private:
    // Runs on RtMidi's input thread. The time stamp is dropped, and the bytes belong to RtMidi, so
    // they are good only during the call.
    static void received(double, std::vector<unsigned char>* message, void* self) {
        if (message && !message->empty())
            static_cast<InputHandle*>(self)->handler_(message->data(), message->size());
    }

    MIDIBackend::InputHandler handler_;
};

class OutputHandle : public PortHandle<RtMidiOut> {
public:
    bool open(const std::string& path) {
        destination_ = path;
        return PortHandle::open(path, "out", [](RtMidiOut&) {});
    }

    std::uint32_t send(const std::uint8_t* data, std::size_t length) {
        // Held for the whole send, so release() on another thread cannot destroy the port halfway.
        std::lock_guard guard(lock_);
        // Sending to a port that has gone succeeds silently, so look first.
        if (!port_ || findPort(*port_, trap_, destination_) < 0)
            return MIDIResultNoDevice;
        trap_.clear();
        port_->sendMessage(data, length);
        // The RtMidi error type is added to the base code, so the caller can tell the kinds of
        // failure apart.
        if (trap_.failed)
            return MIDIResultSystemError + static_cast<std::uint32_t>(trap_.type);
        return MIDIResultOk;
    }

private:
    std::string destination_;
};

class RtMidiInput : public MIDIBackendInput {
public:
    explicit RtMidiInput(std::shared_ptr<InputHandle> handle) : handle_(std::move(handle)) {}
    // Released here rather than left to ~PortHandle, which runs after handler_ is already
    // destroyed and a callback could still need it.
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

// Cuts at the last space only if digits, one colon and digits follow. "A:B 24:0" gives "A:B";
// "Synth:Port 1" stays whole, because its tail "1" has no colon.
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

// The listing objects, and every port opened through them.
struct RtMidiBackend::System {
    std::atomic<bool> alive{true};
    // Declared before in and out, and so destroyed after them, because each of those objects keeps
    // a pointer to its trap.
    ErrorTrap inTrap, outTrap;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    std::vector<std::weak_ptr<Handle>> handles;

    // Closes ports that clients still hold. Their wrappers stay valid, and an output then answers
    // MIDIResultNoDevice.
    ~System() {
        for (auto& weak : handles)
            if (auto handle = weak.lock())
                handle->release();
    }

    void track(const std::shared_ptr<Handle>& handle) {
        // Entries of closed ports are swept out here, or the list would grow with every reopen.
        std::erase_if(handles, [](const auto& weak) { return weak.expired(); });
        handles.push_back(handle);
    }

    std::vector<std::string> list(RtMidi& port, ErrorTrap& trap) {
        auto paths = listPorts(port, trap);
        if (!paths)
            alive = false; // connect again on the next call
        // The call that notices the loss returns an empty list; only the next one can reach a new
        // connection.
        return paths.value_or(std::vector<std::string>{});
    }
};

// Opens the device and closes it again at once, so a true answer holds for that moment only and
// connect() can still fail.
bool RtMidiBackend::usable() {
    int fd = ::open("/dev/snd/seq", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::unique_ptr<RtMidiBackend> RtMidiBackend::connect() {
    // Tested here too, because a forced ALSA choice calls connect() without asking usable() first.
    if (!usable())
        return nullptr;
    auto system = std::make_unique<System>();
    try {
        system->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, ownMIDIClientName());
        system->out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, ownMIDIClientName());
    } catch (const std::exception&) {
        return nullptr;
    }
    system->in->setErrorCallback(&ErrorTrap::callback, &system->inTrap);
    system->out->setErrorCallback(&ErrorTrap::callback, &system->outTrap);
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<RtMidiBackend>(new RtMidiBackend(std::move(system)));
}

RtMidiBackend::RtMidiBackend(std::unique_ptr<System> system) : system_(std::move(system)) {}

RtMidiBackend::~RtMidiBackend() = default;

bool RtMidiBackend::alive() const {
    return system_->alive;
}

std::vector<std::string> RtMidiBackend::inputPorts() {
    return system_->list(*system_->in, system_->inTrap);
}

std::vector<std::string> RtMidiBackend::outputPorts() {
    return system_->list(*system_->out, system_->outTrap);
}

std::unique_ptr<MIDIBackendInput> RtMidiBackend::openInput(const std::string& path,
                                                           InputHandler handler) {
    auto handle = std::make_shared<InputHandle>(std::move(handler));
    if (!handle->open(path))
        return nullptr;
    // Tracked only once it is open; a handle that failed to open is simply destroyed.
    system_->track(handle);
    return std::make_unique<RtMidiInput>(std::move(handle));
}

std::unique_ptr<MIDIBackendOutput> RtMidiBackend::openOutput(const std::string& path) {
    auto handle = std::make_shared<OutputHandle>();
    if (!handle->open(path))
        return nullptr;
    system_->track(handle);
    return std::make_unique<RtMidiOutput>(std::move(handle));
}

} // namespace orvant
