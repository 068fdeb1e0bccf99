#include "JackServer.h"

#include "TimeScale.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvant::test {

std::string clientName(const std::string& stem) {
    return stem + "-" + std::to_string(::getpid());
}

namespace {

constexpr int kCount = 5;
const char* const kVariables[kCount] = {"JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER",
                                        "JACK_NO_AUDIO_RESERVATION", "ORVANT_MIDI_API",
                                        "ORVANT_AUDIO_API"};

void quiet(const char*) {}

void silenceJack() {
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
}

std::string uniqueName(const char* stem) {
    static std::atomic<unsigned> counter{0};
    return std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void pointAt(const std::string& server) {
    const char* values[kCount] = {server.c_str(), "1", "1", "jack", "jack"};
    for (int i = 0; i < kCount; ++i)
        setenv(kVariables[i], values[i], 1);
}

void saveAndSet(const std::string& server, std::string (&saved)[kCount], bool (&had)[kCount]) {
    for (int i = 0; i < kCount; ++i) {
        if (const char* v = std::getenv(kVariables[i])) {
            had[i] = true;
            saved[i] = v;
        }
    }
    pointAt(server);
}

// A pool of names: libjack gives the place of a server that was killed outright back only
// when a server of the same name starts, so names used once would fill the user's eight
// places for good. A fixture holds an flock on its name's lock file for its whole life, so no
// other test process starts, restarts or cleans up under that name meanwhile.
constexpr int kSlots = 8;
std::string poolName(int slot) {
    return "orvant-test-" + std::to_string(slot);
}

int lockSlot(int slot) {
    std::string path = "/dev/shm/orvant-test-jack-" + std::to_string(slot) + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

void restore(const std::string (&saved)[kCount], const bool (&had)[kCount]) {
    for (int i = 0; i < kCount; ++i) {
        if (had[i])
            setenv(kVariables[i], saved[i].c_str(), 1);
        else
            unsetenv(kVariables[i]);
    }
}

bool serverTakesClients(const std::string& name) {
    jack_status_t status;
    const std::string client = clientName("probe");
    jack_client_t* probe = jack_client_open(
        client.c_str(), JackOptions(JackNoStartServer | JackServerName), &status, name.c_str());
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

} // namespace

JackServer::JackServer(int sampleRate) : rate_(sampleRate) {
    silenceJack();
    saveAndSet(poolName(0), saved_, had_);
    static std::atomic<int> counter{0};
    int slot = static_cast<int>((::getpid() + counter++) % kSlots);
    auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(60));
    while (std::chrono::steady_clock::now() < limit) {
        for (int i = 0; i < kSlots && std::chrono::steady_clock::now() < limit; ++i) {
            std::string name = poolName(slot);
            int fd = lockSlot(slot);
            slot = (slot + 1) % kSlots;
            if (fd < 0)
                continue; // another test process holds this name
            // A live server under a pool name is a stray of a run that is gone.
            if (serverTakesClients(name)) {
                ::close(fd);
                continue;
            }
            if (slotLock_ >= 0)
                ::close(slotLock_);
            slotLock_ = fd;
            name_ = name;
            pointAt(name_);
            removeLeftovers();
            if (launch(limit) == Launch::Ready)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // all eight taken
    }
}

JackServer::JackServer(const std::string& name) : name_(name) {
    silenceJack();
    saveAndSet(name_, saved_, had_);
    start();
}

JackServer::~JackServer() {
    stop();
    restore(saved_, had_);
    if (slotLock_ >= 0)
        ::close(slotLock_);
}

bool JackServer::start() {
    if (pid_ > 0)
        return true;
    removeLeftovers();
    // A user can run at most eight JACK servers at once (libjack's registry), and other runs
    // may hold them: a server that exits at once is tried again for a while.
    auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(60));
    while (std::chrono::steady_clock::now() < limit) {
        switch (launch(limit)) {
        case Launch::Ready:
            return true;
        case Launch::Failed:
            return false;
        case Launch::Exited:
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            break;
        }
    }
    return false;
}

JackServer::Launch JackServer::launch(std::chrono::steady_clock::time_point limit) {
    const std::string period = std::to_string(kPeriod);
    const std::string rate = std::to_string(rate_);
    // Synchronous mode: a client that is late on a busy machine delays the cycle instead of
    // losing the events of that cycle. No real-time scheduling, which tests cannot count on.
    // setpriv ends the server with this process: a server killed outright, or left running,
    // keeps one of the user's eight places in libjack's registry for good.
    const char* argv[] = {"setpriv", "--pdeathsig", "TERM", "jackd",        "-S",
                          "-n",      name_.c_str(), "-r",   "-d",           "dummy",
                          "-r",      rate.c_str(),  "-p",   period.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "setpriv", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return Launch::Failed;
    pid_ = pid;
    while (std::chrono::steady_clock::now() < limit) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return Launch::Exited;
        }
        if (serverTakesClients(name_)) {
            // Another run may have started the same name a moment earlier; then ours gives
            // up at once and the server answering is theirs.
            std::this_thread::sleep_for(scaled(std::chrono::milliseconds(300)));
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return Launch::Exited;
            }
            return Launch::Ready;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return Launch::Failed;
}

jack_client_t* JackServer::observer() {
    if (!observer_ && pid_ > 0) {
        jack_status_t status;
        observer_ = jack_client_open(clientName("observer").c_str(), JackNoStartServer, &status);
    }
    return observer_;
}

bool JackServer::portExists(const std::string& path) {
    jack_client_t* client = observer();
    return client && jack_port_by_name(client, path.c_str()) != nullptr;
}

bool JackServer::connected(const std::string& from, const std::string& to) {
    jack_client_t* client = observer();
    jack_port_t* port = client ? jack_port_by_name(client, from.c_str()) : nullptr;
    return port && jack_port_connected_to(port, to.c_str()) > 0;
}

int JackServer::connections(const std::string& path) {
    jack_client_t* client = observer();
    jack_port_t* port = client ? jack_port_by_name(client, path.c_str()) : nullptr;
    return port ? jack_port_connected(port) : 0;
}

bool JackServer::clientExists(const std::string& name) {
    jack_client_t* client = observer();
    char* uuid = client ? jack_get_uuid_for_client_name(client, name.c_str()) : nullptr;
    if (uuid)
        jack_free(uuid);
    return uuid != nullptr;
}

void JackServer::stop() {
    // Every client of this process must be closed before the server goes (libjack).
    if (observer_)
        jack_client_close(observer_);
    observer_ = nullptr;
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(10));
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // Leftovers are removed before the next start under this name, not here: by now another
    // run may be starting a server of the same name.
}

// Semaphores of clients that were still open when the server went stay behind in /dev/shm.
void JackServer::removeLeftovers() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        std::string file = entry.path().filename().string();
        if (file.rfind("jack_sem.", 0) == 0 && file.find("_" + name_ + "_") != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    }
}

NoMidiSystem::NoMidiSystem() : name_(uniqueName("orvant-absent")) {
    silenceJack();
    saveAndSet(name_, saved_, had_);
}

NoMidiSystem::~NoMidiSystem() {
    restore(saved_, had_);
}

bool NoMidiSystem::serverAppeared() const {
    return serverTakesClients(name_);
}

} // namespace orvant::test
