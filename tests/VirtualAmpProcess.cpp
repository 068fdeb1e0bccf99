/*
 * Runs the virtual amp as a child process and talks to it over two pipes, one line for each
 * command and one for each answer. The constructor returns only after the child's ready line has
 * named both ports. Later calls go through command(), which writes to the child's input and takes
 * the answer from readLine(). Text that arrives beyond one line is kept in pending_ for the next
 * read.
 */
#include "VirtualAmpProcess.h"

#include "TimeScale.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvant::test {

std::string VirtualAmpProcess::program() {
    return ORVANT_VIRTUAL_AMP;
}

VirtualAmpProcess::VirtualAmpProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("virtual amp: pipe");
    std::vector<std::string> words = {program(), "--network", "--discovery-port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // The pointers lead into `words`, which must not change from here until the spawn; the null
    // ends the list.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipes are close-on-exec, and the copies made as descriptors 0 and 1 are not, so the
    // child keeps just these ends.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (rc != 0) {
        pid_ = 0;
        throw std::runtime_error("virtual amp: cannot start " + program());
    }
    std::string line = readLine(std::chrono::seconds(10));
    unsigned discovery = 0, control = 0;
    auto at = line.find("discovery=127.0.0.1:");
    auto atControl = line.find("control=127.0.0.1:");
    if (line.rfind("ready", 0) != 0 || at == std::string::npos || atControl == std::string::npos ||
        std::sscanf(line.c_str() + at, "discovery=127.0.0.1:%u", &discovery) != 1 ||
        std::sscanf(line.c_str() + atControl, "control=127.0.0.1:%u", &control) != 1) {
        kill();
        throw std::runtime_error("virtual amp: not ready (" + line + ")");
    }
    discoveryPort_ = static_cast<std::uint16_t>(discovery);
    controlPort_ = static_cast<std::uint16_t>(control);
}

VirtualAmpProcess::~VirtualAmpProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
}

void VirtualAmpProcess::kill() {
    // Waiting reaps the child, and the zero keeps the destructor from signalling a process number
    // that may belong to another process by then.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
}

std::string VirtualAmpProcess::readLine(std::chrono::milliseconds limit) {
    // One deadline covers the whole line, however many reads it takes.
    auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    for (;;) {
        // Lines already buffered come first: one read may bring several, and poll() would not
        // report those again.
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd p{out_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return "";
        char buffer[4096];
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        // End of output or a read error gives "", the same as a time-out, so callers cannot tell
        // them apart.
        if (n <= 0)
            return "";
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string VirtualAmpProcess::command(const std::string& line) {
    // What it printed by itself since is not the answer.
    while (!readLine(std::chrono::milliseconds(0)).empty()) {
    }
    pending_.clear();
    std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "";
    return readLine(std::chrono::seconds(5));
}

std::map<std::string, long long> VirtualAmpProcess::state() {
    std::map<std::string, long long> counters;
    std::istringstream words(command("state"));
    std::string pair;
    // Words without "=" are skipped: "state a=2 b=15" would give a as 2 and b as 15.
    while (words >> pair)
        if (auto eq = pair.find('='); eq != std::string::npos)
            counters[pair.substr(0, eq)] = std::atoll(pair.c_str() + eq + 1);
    return counters;
}

std::string VirtualAmpProcess::read(std::uint32_t address, unsigned size) {
    char text[16];
    // Always eight digits: address 0x10 with size 4 is asked for as "get 00000010 4".
    std::snprintf(text, sizeof text, "%08X", address);
    std::string answer = command(std::string("get ") + text + " " + std::to_string(size));
    auto space = answer.find(' ');
    // Drops the first word of the answer and keeps the rest; an answer without a space gives "".
    return space == std::string::npos ? "" : answer.substr(space + 1);
}

} // namespace orvant::test
