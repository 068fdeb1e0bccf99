/*
 * Runs a shell command and streams its standard output to a callback from a detached thread. start
 * makes the pipe, spawns the child and launches the thread; run then reads to the end of the pipe,
 * passes each read through outputPieceText, finishes with an empty text and reaps the child. Once
 * the thread is launched, the object belongs to it.
 */
#include "core/Process.h"

#include "core/TextConversions.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvant {

namespace {

// Length of an incomplete UTF-8 sequence at the end of `s` (0 when it ends complete).
std::size_t cutSequenceLength(const std::string& s) {
    std::size_t n = s.size();
    // Three bytes back is far enough: a lead byte four from the end already has room for the
    // longest sequence.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte: look further back for the lead
        // A piece ending in E2 82 finds its lead at back 2 with need 3, so 2 bytes are held over.
        // With E2 82 AC back is 3 as well and nothing is held.
        std::size_t need = (c & 0xE0) == 0xC0   ? 2
                           : (c & 0xF0) == 0xE0 ? 3
                           : (c & 0xF8) == 0xF0 ? 4
                                                : 1;
        return need > back ? back : 0;
    }
    return 0;
}

} // namespace

std::string outputPieceText(std::string& carry, const char* data, std::size_t size, bool last) {
    std::string bytes = std::move(carry);
    carry.clear();
    bytes.append(data, size);
    auto nul = bytes.find('\0');
    if (nul != std::string::npos) {
        // The text ends here, so a sequence cut off at the end of the piece is dropped with the
        // rest and carry stays empty.
        bytes.resize(nul);
    } else if (!last) {
        std::size_t cut = cutSequenceLength(bytes);
        carry = bytes.substr(bytes.size() - cut);
        bytes.resize(bytes.size() - cut);
    }
    std::string text = cutAtNulAndMend(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

Process::Process(std::shared_ptr<ChildProcesses> children, Callback callback)
    : children_(std::move(children)), callback_(std::move(callback)) {}

Process::~Process() {
    if (readEnd_ >= 0)
        ::close(readEnd_);
    if (writeEnd_ >= 0)
        ::close(writeEnd_);
}

std::uint32_t Process::start(const std::string& commandLine) {
    int ends[2];
    // Close-on-exec keeps both ends out of other programs the host starts. The copy dup2 makes on
    // the child's standard output lacks the flag and so survives the exec.
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        readEnd_ = ends[0];
        writeEnd_ = ends[1];

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd_, STDOUT_FILENO);

        // Own group so kill reaches the programs the shell starts; default signal state so
        // the host's ignored or blocked signals do not leak into the child.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);

        // argv takes pointers to writable characters, hence local strings instead of literals.
        std::string shell = "/bin/sh", flag = "-c", line = commandLine;
        char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};
        pid_t pid = 0;
        // If this fails, pid_ stays 0. Closing the write end below then ends the read at once, and
        // run still sends its final empty text but skips the wait.
        if (posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ) == 0) {
            pid_ = pid;
            if (children_)
                children_->add(pid);
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);

        // Only the child (and its own children) may hold the write end, so the read ends
        // when they are all gone.
        ::close(writeEnd_);
        writeEnd_ = -1;
    }
    // Copied before the thread starts, because that thread may finish and delete this object
    // before start returns.
    std::uint32_t id = static_cast<std::uint32_t>(pid_);
    startThread(true);
    return id;
}

void Process::run() {
    std::string carry;
    char buffer[kPieceSize];
    while (readEnd_ >= 0) {
        ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (callback_)
            callback_(static_cast<std::uint32_t>(pid_),
                      outputPieceText(carry, buffer, static_cast<std::size_t>(n), false));
    }
    // The output stopped inside a character. A carry of E2 82 comes out as one U+FFFD.
    if (callback_ && !carry.empty())
        callback_(static_cast<std::uint32_t>(pid_), outputPieceText(carry, nullptr, 0, true));
    if (readEnd_ >= 0) {
        ::close(readEnd_);
        readEnd_ = -1;
    }
    if (callback_)
        callback_(static_cast<std::uint32_t>(pid_), std::string());

    if (pid_ > 0) {
        // Wait without reaping, then forget and reap under the table's lock.
        siginfo_t info;
        // This can block well after the final empty text, as a child may close its output and keep
        // running. Until it is reaped the system cannot give its id to another process.
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        if (children_) {
            children_->reap(pid_);
        } else {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

} // namespace orvant
