#pragma once

#include "TempHome.h"

#include <chrono>
#include <string>
#include <sys/types.h>

typedef struct _jack_client jack_client_t;

namespace orvant::test {

// A JACK server with the dummy driver under a pool name no other live run holds, so parallel
// runs do not meet.
// While it lives, this process's environment points JACK clients at it (JACK_DEFAULT_SERVER),
// forbids them to start servers, and makes the MIDI and audio backends use JACK. HOME and the XDG
// folders point at a fresh temporary folder, for the server too.
class JackServer {
public:
    // Starts the server and waits until it takes clients; running() tells whether it did.
    // The dummy driver runs at 48 kHz unless given another rate (audio tests use 44,100).
    JackServer() : JackServer(kRate) {}
    explicit JackServer(int sampleRate);
    // The same under a given server name (one a NoMidiSystem pointed at, say).
    explicit JackServer(const std::string& name);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& name() const { return name_; }
    bool running() const { return pid_ > 0; }

    // Stops the server and waits for it; start() brings it back under the same name.
    void stop();
    bool start();

    // Looks at the graph through a client of the fixture's own.
    bool portExists(const std::string& path);
    bool connected(const std::string& from, const std::string& to);
    // Number of connections of a port.
    int connections(const std::string& path);
    // Whether a client of that name is open, with ports or none.
    bool clientExists(const std::string& name);

    // Period of the dummy driver in frames (2.7 ms at 48 kHz).
    static constexpr int kPeriod = 128;
    static constexpr int kRate = 48000;

private:
    TempHome home_;
    std::string name_;
    int rate_ = kRate;
    pid_t pid_ = -1;
    jack_client_t* observer_ = nullptr;
    int slotLock_ = -1; // flock held on the pool name's lock file
    std::string saved_[5];
    bool had_[5] = {};

    enum class Launch { Ready, Exited, Failed };
    Launch launch(std::chrono::steady_clock::time_point limit);
    jack_client_t* observer();
    void removeLeftovers();
};

// A JACK client name of this process's own. JACK names a client's socket in /dev/shm by the
// client name alone, so two servers cannot each have a client of the same name at once:
// test peers that run beside other test runs need names like this.
std::string clientName(const std::string& stem);

// Points the JACK and MIDI variables at a server name that nothing runs, for tests of a
// system without MIDI; restores them afterwards.
class NoMidiSystem {
public:
    NoMidiSystem();
    ~NoMidiSystem();
    const std::string& serverName() const { return name_; }
    // Whether a server of that name has come up meanwhile (nothing may start one).
    bool serverAppeared() const;

private:
    std::string name_;
    std::string saved_[5];
    bool had_[5] = {};
};

} // namespace orvant::test
