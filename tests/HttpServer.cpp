/*
 * Runs a node script as a child process and learns from its standard output which port it listens
 * on. The constructor returns only once that port is known and throws otherwise, so url() can be
 * used at once. The destructor ends the child and waits for it.
 */
#include "HttpServer.h"

#include "TimeScale.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvant::test {

std::string HttpServer::script() {
    return ORVANT_HTTP_SERVER_SCRIPT;
}

HttpServer::HttpServer(const std::string& root, const std::string& cert, const std::string& key)
    : tls_(!cert.empty()) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 makes as
    // its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("http server: pipe");
    std::vector<std::string> words = {"node", script(), "--root", root};
    if (tls_)
        words.insert(words.end(), {"--cert", cert, "--key", key});
    std::vector<char*> argv;
    // The pointers refer into words, which must not change from here until the spawn.
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("http server: cannot start node");
    }
    // node prints its port once it listens: seconds on a busy machine, never forever.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(20));
    for (char c = 0; c != '\n';) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        // The time left is worked out anew for each byte, so the limit covers the whole line. If
        // the child exits early, read returns 0 and ends the loop, because this process has closed
        // its own write end.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            ::read(out[0], &c, 1) != 1)
            break;
        if (c != '\n')
            line += c;
    }
    ::close(out[0]);
    unsigned port = 0;
    // A line "PORT 40123" gives 40123. On failure the child is killed and reaped here, because the
    // destructor does not run when a constructor throws.
    if (std::sscanf(line.c_str(), "PORT %u", &port) != 1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("http server: no port (" + line + ")");
    }
    port_ = static_cast<std::uint16_t>(port);
}

HttpServer::~HttpServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string HttpServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace orvant::test
