#include "midi/JackMidiBackend.h"

#include "midi/OwnPortNames.h"
#include "platform/JackSharedMemory.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <shared_mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace orvant {

namespace {

using namespace std::chrono_literals;

// Per port: room for a burst far beyond anything paced at MIDI speed.
constexpr std::size_t kRingSize = 1 << 16;
// Each event in a ring: its length, then its bytes.
using EventLength = std::uint32_t;

// One of our ports, shared by its handle, the open list and the delivery thread. The process
// thread reaches it only while it is in the published list.
struct Port {
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = jack_ringbuffer_create(kRingSize);
    std::string peer;
    MIDIBackend::InputHandler handler; // inputs only
    // Held while bytes are sent (outputs) or handed to the handler (inputs), so that a close
    // waits for either.
    std::mutex busy;
    bool removed = false; // under busy

    ~Port() {
        if (ring)
            jack_ringbuffer_free(ring);
    }
};

// What the process thread works on; replaced whole, never changed.
struct PortList {
    std::vector<Port*> inputs;
    std::vector<Port*> outputs;
};

// How long a server that is alive may take for its next cycles or for a change to show in its
// graph: on a busy machine a late client holds every cycle back, and graph changes wait for a
// finished cycle.
constexpr auto kBusyServer = 2s;

bool waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point end) {
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return waitUntil(done, std::chrono::steady_clock::now() + limit);
}

} // namespace

struct JackMidiBackend::Session {
    // Used under a shared lock; closed (and set to null) under the exclusive one.
    std::shared_mutex clientLock;
    jack_client_t* client = nullptr;
    // False from the server's end on. libjack then owns the client: the next client this
    // process opens, on any thread, makes libjack close and free it, so nothing here touches
    // it again, not even to close it.
    std::atomic<bool> alive{true};

    // Opens and closes of ports.
    std::mutex structure;
    bool closing = false;
    std::vector<std::shared_ptr<Port>> open;
    // Our JACK ports not in use, kept for the next open: libjack (1.9.21) reads a graph whose
    // port numbers are reused under it, and a client that registered and unregistered ports
    // quickly made other clients' process threads recurse until their stacks overflowed.
    std::vector<jack_port_t*> spareInputs, spareOutputs;

    // The process thread's view: it sets `hazard` to the list it reads until it is done.
    std::atomic<PortList*> published{new PortList};
    std::atomic<PortList*> hazard{nullptr};
    // Process cycles run so far.
    std::atomic<std::uint64_t> cycles{0};

    // The delivery thread's view of the inputs.
    std::mutex inputsLock;
    std::vector<std::shared_ptr<Port>> inputs;
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> stopping{false};
    std::thread delivery;

    ~Session() {
        close();
        delete published.load();
        if (wake >= 0)
            ::close(wake);
    }

    // The server has gone, or has dropped this client (one that answered it too late).
    static void serverGone(void* self) { static_cast<Session*>(self)->alive = false; }

    static int process(jack_nframes_t frames, void* self) {
        static_cast<Session*>(self)->run(frames);
        return 0;
    }

    // Real-time: no locks, no allocation, nothing but ring buffers and port buffers.
    void run(jack_nframes_t frames) {
        PortList* list;
        do {
            list = published.load();
            hazard.store(list);
        } while (list != published.load());

        for (Port* out : list->outputs)
            write(*out, frames);
        bool received = false;
        for (Port* in : list->inputs)
            received |= read(*in, frames);

        cycles.fetch_add(1);
        if (received && wake >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto ignored = ::write(wake, &one, sizeof one);
        }
        hazard.store(nullptr); // last: a close waits for this before it frees anything
    }

    // Whole events, in order, as many as the port buffer takes; the rest waits a cycle.
    static void write(Port& out, jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(out.port, frames);
        jack_midi_clear_buffer(buffer);
        for (;;) {
            const std::size_t available = jack_ringbuffer_read_space(out.ring);
            EventLength length;
            if (available < sizeof length)
                return;
            jack_ringbuffer_peek(out.ring, reinterpret_cast<char*>(&length), sizeof length);
            if (available < sizeof length + length || jack_midi_max_event_size(buffer) < length)
                return;
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
            if (!event)
                return;
            jack_ringbuffer_read_advance(out.ring, sizeof length);
            jack_ringbuffer_read(out.ring, reinterpret_cast<char*>(event), length);
        }
    }

    // An event that finds no room is dropped, as a device's full buffer would.
    static bool read(Port& in, jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(in.port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        bool received = false;
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
                continue;
            const EventLength length = static_cast<EventLength>(event.size);
            if (jack_ringbuffer_write_space(in.ring) < sizeof length + length)
                continue;
            jack_ringbuffer_write(in.ring, reinterpret_cast<const char*>(&length), sizeof length);
            jack_ringbuffer_write(in.ring, reinterpret_cast<const char*>(event.buffer), length);
            received = true;
        }
        return received;
    }

    void deliver() {
        std::vector<std::uint8_t> bytes(kRingSize);
        std::vector<std::shared_ptr<Port>> snapshot;
        while (!stopping) {
            pollfd wait{wake, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                std::uint64_t count;
                [[maybe_unused]] auto ignored = ::read(wake, &count, sizeof count);
            }
            {
                std::lock_guard guard(inputsLock);
                snapshot = inputs;
            }
            for (auto& in : snapshot) {
                std::lock_guard guard(in->busy);
                if (in->removed)
                    continue;
                for (;;) {
                    const std::size_t available = jack_ringbuffer_read_space(in->ring);
                    EventLength length;
                    if (available < sizeof length)
                        break;
                    jack_ringbuffer_peek(in->ring, reinterpret_cast<char*>(&length), sizeof length);
                    if (available < sizeof length + length)
                        break;
                    jack_ringbuffer_read_advance(in->ring, sizeof length);
                    jack_ringbuffer_read(in->ring, reinterpret_cast<char*>(bytes.data()), length);
                    in->handler(bytes.data(), length);
                }
            }
            snapshot.clear();
        }
    }

    // Under `structure`: the process thread sees the open ports from its next cycle on, and
    // the list it had is freed once it has let go of it.
    void publish() {
        auto* list = new PortList;
        for (auto& port : open)
            (port->handler ? list->inputs : list->outputs).push_back(port.get());
        PortList* old = published.exchange(list);
        while (hazard.load() == old)
            std::this_thread::sleep_for(50us);
        delete old;
    }

    // Whether a cycle that is running has ended. A cycle never blocks, so this is short; what
    // a thread that never comes back still reads is left, not freed.
    bool cycleEnded() {
        for (int i = 0; i < 40000 && hazard.load() != nullptr; ++i)
            std::this_thread::sleep_for(50us);
        return hazard.load() == nullptr;
    }

    // MIDI has no latency to report. libjack's own handling of the notice walks the graph
    // while other clients change it, and overflowed its stack under fast port changes.
    static void latency(jack_latency_callback_mode_t, void*) {}

    bool start() {
        if (wake < 0 || jack_set_process_callback(client, &Session::process, this) != 0 ||
            jack_set_latency_callback(client, &Session::latency, nullptr) != 0)
            return false;
        jack_on_shutdown(client, &Session::serverGone, this);
        if (jack_activate(client) != 0)
            return false;
        delivery = std::thread([this] { deliver(); });
        return true;
    }

    // Lock order: a port's `busy`, then `structure`, then `clientLock` and `inputsLock`. The
    // delivery thread holds an input's `busy` while its handler runs, and a handler may send
    // (thru) and so close an output that refuses, which takes `structure`: nothing waits for a
    // `busy` while it holds `structure`.

    void close() {
        {
            std::lock_guard guard(structure);
            if (closing)
                return;
            closing = true;
        }
        // No process cycle runs after this, so nothing it reads is freed under it.
        if (client && alive)
            jack_deactivate(client);
        stopping = true;
        if (delivery.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto ignored = ::write(wake, &one, sizeof one);
            delivery.join();
        }
        std::vector<std::shared_ptr<Port>> ports;
        {
            std::lock_guard guard(structure);
            {
                std::unique_lock exclusive(clientLock);
                if (client && alive)
                    jack_client_close(client); // its ports go with it
                client = nullptr;
            }
            alive = false;
            ports.swap(open);
            spareInputs.clear();
            spareOutputs.clear();
            {
                std::lock_guard inputsGuard(inputsLock);
                inputs.clear();
            }
            // After the server's end the client was not deactivated: a cycle that began before
            // the notice may still be running.
            PortList* old = published.exchange(new PortList);
            if (cycleEnded())
                delete old;
        }
        for (auto& port : ports) {
            std::lock_guard busy(port->busy);
            port->removed = true;
        }
    }

    // Under the shared client lock.
    bool connected(const Port& port) {
        return client && alive && jack_port_connected_to(port.port, port.peer.c_str()) > 0;
    }

    // Whether an open port still has its connection: a peer that went takes it along, also
    // when a port of its name is back.
    bool stillConnected(const Port& port) {
        std::shared_lock shared(clientLock);
        return connected(port);
    }

    std::shared_ptr<Port> openPort(const std::string& path, MIDIBackend::InputHandler handler) {
        const bool isInput = handler != nullptr;
        auto port = addPort(path, std::move(handler));
        if (!port)
            return nullptr;
        // The connection shows in the graph from the server's next cycle on, later on a busy
        // server. A connect is refused while the peer's client is not yet active (a device
        // just plugged in, a program starting), so it is asked again until the limit.
        auto asked = std::chrono::steady_clock::now() - 1s;
        waitUntil(
            [&] {
                std::shared_lock shared(clientLock);
                if (!client || !alive || connected(*port) ||
                    !jack_port_by_name(client, path.c_str()))
                    return true;
                // Asked again now and then: a request the server took while the peer was
                // changing may come to nothing.
                const auto now = std::chrono::steady_clock::now();
                if (now - asked > 100ms) {
                    const char* own = jack_port_name(port->port);
                    int code = isInput ? jack_connect(client, path.c_str(), own)
                                       : jack_connect(client, own, path.c_str());
                    if (code == 0 || code == EEXIST)
                        asked = now;
                }
                return false;
            },
            kBusyServer);
        {
            std::shared_lock shared(clientLock);
            if (connected(*port))
                return port;
        }
        remove(*port);
        return nullptr;
    }

    // A port of ours for a connection to `path`, in the lists.
    std::shared_ptr<Port> addPort(const std::string& path, MIDIBackend::InputHandler handler) {
        const bool isInput = handler != nullptr;
        std::lock_guard guard(structure);
        std::shared_lock shared(clientLock);
        if (closing || !client || !alive)
            return nullptr;
        jack_port_t* peer = jack_port_by_name(client, path.c_str());
        if (!peer || std::strcmp(jack_port_type(peer), JACK_DEFAULT_MIDI_TYPE) != 0 ||
            !(jack_port_flags(peer) & (isInput ? JackPortIsOutput : JackPortIsInput)))
            return nullptr;

        auto port = std::make_shared<Port>();
        if (!port->ring)
            return nullptr;
        port->peer = path;
        port->handler = std::move(handler);
        // A spare whose disconnect the graph does not show yet would seem connected to its new
        // peer until that disconnect lands: such a port waits for a later open.
        auto& spares = isInput ? spareInputs : spareOutputs;
        auto spare = std::find_if(spares.begin(), spares.end(),
                                  [](jack_port_t* p) { return jack_port_connected(p) == 0; });
        if (spare != spares.end()) {
            port->port = *spare;
            spares.erase(spare);
        } else {
            const std::string name = nextOwnPortName(isInput ? "in" : "out");
            port->port = jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                            isInput ? JackPortIsInput : JackPortIsOutput, 0);
        }
        if (!port->port)
            return nullptr;
        // In the lists before the connection exists, so that nothing sent at once is lost.
        open.push_back(port);
        if (isInput) {
            std::lock_guard inputsGuard(inputsLock);
            inputs.push_back(port);
        }
        publish();
        return port;
    }

    void remove(Port& port) {
        std::shared_ptr<Port> keep;
        const bool isInput = port.handler != nullptr;
        {
            std::lock_guard guard(structure);
            auto it = std::find_if(open.begin(), open.end(),
                                   [&](const auto& p) { return p.get() == &port; });
            if (it == open.end())
                return; // closed with the connection
            // What was sent just before the close still leaves, while the server runs: the
            // ring empties into the port's buffer, and the cycle after that one clears the
            // buffer, so that neither a lost nor a repeated event goes out when the process
            // thread lets go. One limit for the whole close, for a server that has stalled.
            const auto end = std::chrono::steady_clock::now() + kBusyServer;
            if (!isInput) {
                waitUntil([&] { return !alive || jack_ringbuffer_read_space(port.ring) == 0; },
                          end);
                const std::uint64_t drained = cycles.load();
                waitUntil([&] { return !alive || cycles.load() >= drained + 2; }, end);
            }
            {
                // Disconnected while the process thread still clears its buffer each cycle.
                std::shared_lock shared(clientLock);
                if (client && alive && jack_port_disconnect(client, port.port) == 0)
                    waitUntil([&] { return !alive || jack_port_connected(port.port) == 0; }, end);
            }
            keep = *it;
            open.erase(it);
            if (isInput) {
                std::lock_guard inputsGuard(inputsLock);
                std::erase(inputs, keep);
            }
            publish();
        }
        {
            // Waits for a handler or a send in progress.
            std::lock_guard busy(port.busy);
            port.removed = true;
        }
        std::lock_guard guard(structure);
        std::shared_lock shared(clientLock);
        if (client && alive && !closing)
            (isInput ? spareInputs : spareOutputs).push_back(port.port);
    }

    std::uint32_t send(Port& port, const std::uint8_t* data, std::size_t length) {
        std::lock_guard busy(port.busy);
        std::shared_lock shared(clientLock);
        if (port.removed || !client || !connected(port))
            return MIDIResultNoDevice;
        const EventLength size = static_cast<EventLength>(length);
        if (!waitUntil([&] { return jack_ringbuffer_write_space(port.ring) >= sizeof size + size; },
                       100ms))
            return MIDIResultSystemError + 5; // RtMidi's MEMORY_ERROR
        jack_ringbuffer_write(port.ring, reinterpret_cast<const char*>(&size), sizeof size);
        jack_ringbuffer_write(port.ring, reinterpret_cast<const char*>(data), size);
        return MIDIResultOk;
    }

    std::vector<std::string> list(unsigned long direction) {
        std::shared_lock shared(clientLock);
        std::vector<std::string> paths;
        if (!client || !alive)
            return paths;
        const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, direction);
        for (std::size_t i = 0; names && names[i]; ++i)
            if (!isOwnPortPath(names[i]))
                paths.emplace_back(names[i]);
        if (names)
            jack_free(names);
        return paths;
    }
};

namespace {

class JackInput : public MIDIBackendInput {
public:
    JackInput(std::shared_ptr<JackMidiBackend::Session> session, std::shared_ptr<Port> port)
        : session_(std::move(session)), port_(std::move(port)) {}
    ~JackInput() override { session_->remove(*port_); }
    bool connected() const override { return session_->stillConnected(*port_); }

private:
    std::shared_ptr<JackMidiBackend::Session> session_;
    std::shared_ptr<Port> port_;
};

class JackOutput : public MIDIBackendOutput {
public:
    JackOutput(std::shared_ptr<JackMidiBackend::Session> session, std::shared_ptr<Port> port)
        : session_(std::move(session)), port_(std::move(port)) {}
    ~JackOutput() override { session_->remove(*port_); }
    std::uint32_t send(const std::uint8_t* data, std::size_t length) override {
        return session_->send(*port_, data, length);
    }
    bool connected() const override { return session_->stillConnected(*port_); }

private:
    std::shared_ptr<JackMidiBackend::Session> session_;
    std::shared_ptr<Port> port_;
};

} // namespace

std::unique_ptr<JackMidiBackend> JackMidiBackend::connect(const std::string& clientName) {
    jack_status_t status;
    jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client)
        return nullptr;
    releaseJackSharedMemory();
    auto session = std::make_shared<Session>();
    session->client = client;
    if (!session->start())
        return nullptr; // the session closes the client
    return std::unique_ptr<JackMidiBackend>(new JackMidiBackend(std::move(session)));
}

JackMidiBackend::JackMidiBackend(std::shared_ptr<Session> session) : session_(std::move(session)) {}

JackMidiBackend::~JackMidiBackend() {
    // Ports still open elsewhere stay valid objects that refuse to send.
    session_->close();
}

bool JackMidiBackend::alive() const {
    return session_->alive;
}

std::string JackMidiBackend::systemName() const {
    // pw-jack, or a desktop that installs PipeWire's libjack in the library path, puts it in
    // place of jackd's; the file it was loaded from tells them apart.
    static const std::string name = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&jack_client_open), &info) && info.dli_fname &&
            std::strstr(info.dli_fname, "pipewire"))
            return std::string("PipeWire");
        return std::string("JACK");
    }();
    return name;
}

std::vector<std::string> JackMidiBackend::inputPorts() {
    return session_->list(JackPortIsOutput);
}

std::vector<std::string> JackMidiBackend::outputPorts() {
    return session_->list(JackPortIsInput);
}

std::unique_ptr<MIDIBackendInput> JackMidiBackend::openInput(const std::string& path,
                                                             InputHandler handler) {
    if (!handler)
        return nullptr;
    auto port = session_->openPort(path, std::move(handler));
    return port ? std::make_unique<JackInput>(session_, std::move(port)) : nullptr;
}

std::unique_ptr<MIDIBackendOutput> JackMidiBackend::openOutput(const std::string& path) {
    auto port = session_->openPort(path, nullptr);
    return port ? std::make_unique<JackOutput>(session_, std::move(port)) : nullptr;
}

} // namespace orvant
