/*
 * Gives tests MIDI endpoints on a JACK server: ports that send, ports that receive, and a child
 * process whose printed lines are turned back into messages. The process thread only moves events
 * between a port buffer and a ring, while ordinary threads fill or empty the other end. Received
 * messages end in a MidiInbox, whose mutex and condition variable let a test wait for a number of
 * them. Ports are activated by the derived constructors and deactivated by their destructors, so
 * no cycle runs on a half-built peer.
 */
#include "MidiPeer.h"

#include "JackServer.h"
#include "TimeScale.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvant::test {

namespace {

// In bytes, prefixes included. The ring keeps one byte free, so 65535 are usable: a 3-byte message
// takes 4 + 3 = 7, which leaves room for 9362 of them.
constexpr std::size_t kRingSize = 1 << 16;
using EventLength = std::uint32_t;

// Whole events only: the length first, then the bytes; false when the ring has no room.
bool pushEvent(jack_ringbuffer_t* ring, const std::uint8_t* data, std::size_t size) {
    const EventLength length = static_cast<EventLength>(size);
    // Room for both parts is checked before either is written, so a refused event leaves nothing
    // behind in the ring.
    if (jack_ringbuffer_write_space(ring) < sizeof length + length)
        return false;
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&length), sizeof length);
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(data), length);
    return true;
}

// The length of the next whole event in the ring, or -1.
long nextEvent(jack_ringbuffer_t* ring) {
    EventLength length;
    const std::size_t available = jack_ringbuffer_read_space(ring);
    if (available < sizeof length)
        return -1;
    // Only a peek: the length stays in the ring, so a caller that takes the event must first
    // advance past the prefix, and one that cannot take it yet may simply leave.
    jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&length), sizeof length);
    // The writer adds the prefix and the bytes in two steps, so a prefix can be visible before its
    // bytes; such an event counts as not there yet.
    return available < sizeof length + length ? -1 : static_cast<long>(length);
}

} // namespace

void MidiInbox::add(MidiBytes message) {
    {
        std::lock_guard guard(lock_);
        messages_.push_back(std::move(message));
    }
    arrived_.notify_all();
}

std::vector<MidiBytes> MidiInbox::waitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // The count covers everything since the inbox was made, as messages are copied out and not
    // removed. After a time-out the caller gets what is there, possibly fewer than `count`.
    arrived_.wait_for(guard, scaled(limit), [&] { return messages_.size() >= count; });
    return messages_;
}

std::vector<MidiBytes> MidiInbox::messages() {
    std::lock_guard guard(lock_);
    return messages_;
}

PeerPort::PeerPort(const std::string& client, const std::string& port, bool isInput) {
    jack_status_t status;
    client_ = jack_client_open(client.c_str(), JackNoStartServer, &status);
    ring_ = jack_ringbuffer_create(kRingSize);
    // On failure port_ stays null and path_ empty. As port_ is set only when the ring exists,
    // activate() needs no ring check, and cycle() can use ring_ without one.
    if (!client_ || !ring_)
        return;
    port_ = jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE,
                               isInput ? JackPortIsInput : JackPortIsOutput, 0);
    jack_set_process_callback(client_, &PeerPort::process, this);
    jack_set_xrun_callback(
        client_,
        [](void* self) {
            ++static_cast<PeerPort*>(self)->xruns_;
            return 0;
        },
        this);
    // libjack's own latency handling walks a graph that the programs under test change fast.
    jack_set_latency_callback(
        client_, [](jack_latency_callback_mode_t, void*) {}, nullptr);
    // JACK may change a client name that is already taken, so the path uses the name it really
    // gave.
    path_ = std::string(jack_get_client_name(client_)) + ":" + port;
}

PeerPort::~PeerPort() {
    // Does nothing when the derived destructor has already stopped the cycles. The client is
    // closed before the ring is freed because its callback uses the ring.
    deactivate();
    if (client_)
        jack_client_close(client_);
    if (ring_)
        jack_ringbuffer_free(ring_);
}

void PeerPort::activate() {
    if (client_ && port_ && jack_activate(client_) == 0)
        active_ = true;
}

void PeerPort::deactivate() {
    if (active_)
        jack_deactivate(client_);
    active_ = false;
}

int PeerPort::process(jack_nframes_t frames, void* self) {
    auto* peer = static_cast<PeerPort*>(self);
    peer->cycle(jack_port_get_buffer(peer->port_, frames));
    return 0;
}

PeerSource::PeerSource(const std::string& client, const std::string& port)
    : PeerPort(client, port, false) {
    // Called here and not in the base constructor, because the process thread calls the virtual
    // cycle(), which must already be this class's own.
    activate();
}

PeerSource::~PeerSource() {
    // Released first: a held cycle loops until this flag clears, and its callback could not return
    // for the deactivation.
    held_ = false;
    deactivate();
}

bool PeerSource::send(const MidiBytes& message) {
    // The ring allows one writer at a time, so the lock makes concurrent senders take turns.
    std::lock_guard guard(sendLock_);
    const auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(10));
    while (ring_ && !pushEvent(ring_, message.data(), message.size())) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ring_ != nullptr;
}

void PeerSource::cycle(void* buffer) {
    if (held_) {
        holding_ = true;
        while (held_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        holding_ = false;
    }
    // JACK wants an output MIDI buffer cleared in each cycle before events are reserved in it,
    // even when there is nothing to send.
    jack_midi_clear_buffer(buffer);
    long length;
    while ((length = nextEvent(ring_)) >= 0) {
        auto size = static_cast<std::size_t>(length);
        // What does not fit stays whole in the ring, in order, and is tried again on the next
        // cycle.
        if (jack_midi_max_event_size(buffer) < size)
            return;
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, size);
        if (!event)
            return;
        jack_ringbuffer_read_advance(ring_, sizeof(EventLength));
        jack_ringbuffer_read(ring_, reinterpret_cast<char*>(event), size);
    }
}

PeerSink::PeerSink(const std::string& client, const std::string& port)
    : PeerPort(client, port, true) {
    // The reader runs before the first cycle, and also when the port could not be opened; that is
    // why read() checks ring_.
    reader_ = std::thread([this] { read(); });
    activate();
}

PeerSink::~PeerSink() {
    // Cycles stop first so that nothing more enters the ring; the reader then empties it once more
    // before it ends.
    deactivate();
    stopping_ = true;
    reader_.join();
}

void PeerSink::cycle(void* buffer) {
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) == 0)
            pushEvent(ring_, event.buffer, event.size);
    }
}

// Moves what the process thread received into the inbox, until the sink ends.
void PeerSink::read() {
    for (;;) {
        // Read before the ring is emptied: checking afterwards could miss an event pushed between
        // the last look and the stop.
        const bool last = stopping_;
        long length;
        while (ring_ && (length = nextEvent(ring_)) >= 0) {
            MidiBytes message(static_cast<std::size_t>(length));
            jack_ringbuffer_read_advance(ring_, sizeof(EventLength));
            jack_ringbuffer_read(ring_, reinterpret_cast<char*>(message.data()), message.size());
            inbox_.add(std::move(message));
        }
        if (last)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

MidiDump::MidiDump(JackServer& server, const std::string& client) : client_(client) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Line-buffered, so each event reaches us when it is printed.
    const char* argv[] = {"stdbuf", "-oL", "jack_midi_dump", client_.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "stdbuf", &actions, nullptr, const_cast<char**>(argv), environ) == 0)
        pid_ = pid;
    // The parent's write end is closed next. The child then holds the only one, so read() meets
    // the end of the pipe when the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { read(); });
    eventually([&] { return server.portExists(path()); });
}

MidiDump::~MidiDump() {
    if (pid_ > 0) {
        // It closes its client on SIGINT only; killed otherwise, it stalls a synchronous
        // server for the client time-out.
        ::kill(pid_, SIGINT);
        int status;
        waitpid(pid_, &status, 0);
    }
    // The child is gone by now, so the reader finds the end of the pipe; fd_ is closed only after
    // the reader stops using it.
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

// Lines look like "   0: 90 3c 40 note on  (channel  0): ...": the frame, then the bytes.
void MidiDump::read() {
    // Holds the unfinished tail of a read until the rest of its line comes.
    std::string pending;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            return;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::istringstream words(line.substr(colon + 1));
            MidiBytes message;
            std::string word;
            // Stops at the first word that is not two hex digits: "90 3c 40 note on" gives 0x90,
            // 0x3c, 0x40 and ends at "note".
            while (words >> word && word.size() == 2 && std::isxdigit(word[0]) &&
                   std::isxdigit(word[1]))
                message.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
            if (!message.empty())
                inbox_.add(std::move(message));
        }
    }
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + scaled(limit);
    // The condition is tested before the clock, so it is tried at least once, and once more after
    // the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

MidiBytes bytesOf(const std::string& hex) {
    MidiBytes bytes;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    // A last digit without a partner is dropped: "90 3C 4" becomes "903C4" and gives 0x90, 0x3C.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace orvant::test
