#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvant::test {

using MidiBytes = std::vector<std::uint8_t>;

// Messages received by a test peer, waited for with a limit (a base value: see TimeScale.h).
class MidiInbox {
public:
    void add(MidiBytes message);
    // Waits until `count` messages are in (or the limit passes) and returns them all.
    std::vector<MidiBytes> waitFor(std::size_t count,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));
    std::vector<MidiBytes> messages();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<MidiBytes> messages_;
};

// One port of a test peer on a JACK client of its own, on libjack directly: the process
// thread reads and writes only a lock-free ring, and the client is deactivated before
// anything is freed.
class PeerPort {
public:
    ~PeerPort();
    PeerPort(const PeerPort&) = delete;
    PeerPort& operator=(const PeerPort&) = delete;
    // "<client>:<port>"
    std::string path() const { return path_; }
    // Cycles the server reported late since this port's client opened.
    unsigned xruns() const { return xruns_.load(); }

protected:
    PeerPort(const std::string& client, const std::string& port, bool isInput);
    // The derived peer starts the cycles once it is whole, and stops them before it is not.
    void activate();
    void deactivate();
    // On the process thread, with the port's buffer of this cycle.
    virtual void cycle(void* buffer) = 0;
    jack_ringbuffer_t* ring_ = nullptr;

private:
    static int process(jack_nframes_t frames, void* self);
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    bool active_ = false;
    std::string path_;
    std::atomic<unsigned> xruns_{0};
};

// A source the program can read: what send() is given leaves on the next cycle.
class PeerSource : public PeerPort {
public:
    PeerSource(const std::string& client, const std::string& port);
    ~PeerSource();
    // False when its cycles stopped taking messages (a server that dropped the client under
    // load): the caller's loop ends instead of waiting for ever.
    bool send(const MidiBytes& message);
    // While held, its process callback does not return: the clients it feeds wait for it, as
    // behind a late client on a busy machine, while the server goes on taking requests.
    void hold(bool held) { held_ = held; }
    // Whether a cycle is being held now (hold(true) takes effect from the next cycle on).
    bool holding() const { return holding_; }

private:
    void cycle(void* buffer) override;
    std::mutex sendLock_;
    std::atomic<bool> held_{false};
    std::atomic<bool> holding_{false};
};

// A port of a test peer that the program can write to.
class PeerSink : public PeerPort {
public:
    PeerSink(const std::string& client, const std::string& port);
    ~PeerSink();
    MidiInbox& inbox() { return inbox_; }

private:
    void cycle(void* buffer) override;
    void read();
    MidiInbox inbox_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

class JackServer;

// jack_midi_dump on a client of its own: what really left the program, event by event.
class MidiDump {
public:
    MidiDump(JackServer& server, const std::string& client);
    ~MidiDump();
    // The port to connect to ("<client>:input"), there once the constructor returns.
    std::string path() const { return client_ + ":input"; }
    MidiInbox& inbox() { return inbox_; }

private:
    void read();
    std::string client_;
    MidiInbox inbox_;
    int pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
};

// Waits until `condition` holds, up to `limit` stretched by the time scale.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

// Bytes from "90 3C 40" or "903C40".
MidiBytes bytesOf(const std::string& hex);

} // namespace orvant::test
