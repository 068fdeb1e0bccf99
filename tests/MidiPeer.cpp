#include "MidiPeer.h"

#include "JackServer.h"

#include <RtMidi.h>
#include <jack/jack.h>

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

void ignoreError(RtMidiError::Type, const std::string&, void*) {}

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
    arrived_.wait_for(guard, limit, [&] { return messages_.size() >= count; });
    return messages_;
}

std::vector<MidiBytes> MidiInbox::messages() {
    std::lock_guard guard(lock_);
    return messages_;
}

PeerSource::PeerSource(const std::string& client, const std::string& port)
    : out_(std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client)), path_(client + ":" + port) {
    out_->setErrorCallback(&ignoreError);
    out_->openVirtualPort(port);
}

PeerSource::~PeerSource() = default;

void PeerSource::send(const MidiBytes& message) {
    out_->sendMessage(message.data(), message.size());
}

PeerSink::PeerSink(const std::string& client, const std::string& port)
    : in_(std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client)), path_(client + ":" + port) {
    in_->setErrorCallback(&ignoreError);
    in_->ignoreTypes(false, false, false);
    in_->setCallback(&PeerSink::received, this);
    in_->openVirtualPort(port);
}

PeerSink::~PeerSink() {
    in_.reset();
}

void PeerSink::received(double, std::vector<unsigned char>* message, void* self) {
    static_cast<PeerSink*>(self)->inbox_.add(MidiBytes(message->begin(), message->end()));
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
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

// Lines look like "   0: 90 3c 40 note on  (channel  0): ...": the frame, then the bytes.
void MidiDump::read() {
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
            while (words >> word && word.size() == 2 && std::isxdigit(word[0]) &&
                   std::isxdigit(word[1]))
                message.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
            if (!message.empty())
                inbox_.add(std::move(message));
        }
    }
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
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
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace orvant::test
