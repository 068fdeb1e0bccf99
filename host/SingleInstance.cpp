/*
 * Lets one process own a lock file and later starts pass their arguments to it over a Unix socket.
 * The constructor works out both paths; acquire() takes the lock and binds the socket, and a
 * process that gets false from it can call handOver(). In the owner, listen() hooks the socket
 * into the main loop, where each connection gathers bytes until the sender closes, and finish()
 * then decodes them for the receiver. Both ends check that the peer runs as the same user.
 */
#include "host/SingleInstance.h"

#include "core/GLibHandle.h"
#include "platform/RuntimeFolder.h"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvant {

namespace {

bool socketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its ending NUL, so one exactly as long as sun_path is refused too.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // With MSG_NOSIGNAL a peer that has gone away gives an error here instead of a SIGPIPE
        // that would end the process. A send may take only part of the data, hence the loop.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(std::string lockName) {
    // In a folder others may write to, whoever made the lock and socket first would be handed
    // our command lines.
    std::string folder = privateRuntimeFolder("orvant");
    if (folder.empty())
        return;
    lockPath_ = folder + "/" + lockName + ".lock";
    socketPath_ = folder + "/" + lockName + ".sock";
}

// The sources hold a plain pointer to this object and go before their descriptors are closed. The
// lock is released last: were it free before the unlink, a new first instance could bind its
// socket and have it removed here.
SingleInstance::~SingleInstance() {
    for (auto& [fd, connection] : connections_) {
        if (connection.source)
            g_source_remove(connection.source);
        ::close(fd);
    }
    if (listenSource_)
        g_source_remove(listenSource_);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstance::acquire() {
    if (lockPath_.empty())
        return true; // no lock possible: run rather than refuse to start
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return true;
    // LOCK_NB makes a second start fail at once instead of waiting for the first to end. The
    // kernel drops the lock when its holder dies, so a leftover lock file does no harm.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    sockaddr_un address;
    // From here on the lock is held, so each failure still returns true: the process runs as the
    // first instance, only without a socket for later starts.
    if (!socketAddress(socketPath_, address))
        return true;
    // A socket left by an instance that died is ours to replace: we hold the lock.
    ::unlink(socketPath_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return true;
    // bind() creates the socket file with the umask applied, so 0077 leaves it to this user alone.
    // The umask belongs to the whole process and is put back at once.
    mode_t old = ::umask(0077);
    bool bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listenFd_, 16) == 0;
    ::umask(old);
    if (!bound) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    return true;
}

SingleInstance::HandOver SingleInstance::handOver(const std::vector<std::string>& arguments) const {
    sockaddr_un address;
    if (socketPath_.empty() || !socketAddress(socketPath_, address))
        return HandOver::unreachable;
    std::string payload;
    for (const auto& argument : arguments) {
        payload += argument;
        payload += '\0';
    }
    // The ending NULs count towards the limit. No arguments give an empty payload, which is still
    // sent as a connection that closes without data.
    if (payload.size() > kMaxPayload)
        return HandOver::tooLarge;
    // The first instance binds its socket right after taking the lock; give a start that is
    // just under way a moment to get there.
    for (int attempt = 0; attempt < 40; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return HandOver::unreachable;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // The command line names the user's files: only our own instance may have it.
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != ::geteuid()) {
                ::close(fd);
                return HandOver::notOurs;
            }
            bool sent = writeAll(fd, payload);
            ::close(fd);
            return sent ? HandOver::sent : HandOver::unreachable;
        }
        int error = errno;
        ::close(fd);
        // These two errors mean no socket file yet, or one nobody listens on; both can pass while
        // the first instance starts. The tries are 50 ms apart, so 40 of them wait about 2
        // seconds.
        if (error != ENOENT && error != ECONNREFUSED)
            return HandOver::unreachable;
        g_usleep(50 * 1000);
    }
    return HandOver::unreachable;
}

void SingleInstance::listen(Receiver receiver) {
    receiver_ = std::move(receiver);
    // Starts that connected since acquire() wait in the socket's backlog and are accepted once the
    // main loop runs. A second call only swaps the receiver.
    if (listenFd_ >= 0 && !listenSource_)
        listenSource_ = g_unix_fd_add(listenFd_, G_IO_IN, &SingleInstance::onListener, this);
}

std::vector<std::string> SingleInstance::decode(const std::string& payload) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < payload.size()) {
        // For "a", NUL, NUL, "b" the result is "a" and "b": empty arguments are dropped, and a
        // last one without its NUL still counts. Bytes that are not UTF-8 are replaced, so such a
        // file name arrives changed.
        std::size_t end = payload.find('\0', start);
        if (end == std::string::npos)
            end = payload.size();
        std::string argument = payload.substr(start, end - start);
        if (!argument.empty()) {
            GText valid(g_utf8_make_valid(argument.c_str(), static_cast<gssize>(argument.size())));
            arguments.emplace_back(valid.get());
        }
        start = end + 1;
    }
    return arguments;
}

gboolean SingleInstance::onListener(gint, GIOCondition, gpointer self) {
    static_cast<SingleInstance*>(self)->accept();
    return G_SOURCE_CONTINUE;
}

void SingleInstance::accept() {
    // Takes every waiting connection in one go; the listening socket does not block, so accept4
    // fails when none is left and ends the loop.
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // Only the same user may hand arguments to this instance.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        Connection& connection = connections_[fd];
        connection.fd = fd;
        connection.source =
            g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &SingleInstance::onConnection, this);
    }
}

gboolean SingleInstance::onConnection(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    auto it = self->connections_.find(fd);
    if (it == self->connections_.end())
        return G_SOURCE_REMOVE;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            it->second.payload.append(buffer, static_cast<std::size_t>(n));
            // The sender's own check is not relied on: a payload that grows past the limit is
            // dropped whole, which also bounds the memory one connection can take.
            if (it->second.payload.size() > kMaxPayload) {
                self->finish(fd, false);
                return G_SOURCE_REMOVE;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return G_SOURCE_CONTINUE;
        // Zero means the sender closed its end and the payload is complete; a read error discards
        // what came so far.
        self->finish(fd, n == 0);
        return G_SOURCE_REMOVE;
    }
}

void SingleInstance::finish(int fd, bool deliver) {
    auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    std::string payload = std::move(it->second.payload);
    ::close(fd);
    connections_.erase(it); // its source ends with the G_SOURCE_REMOVE of the caller
    // The receiver runs last, when the connection is already closed and out of the map.
    if (deliver && receiver_)
        receiver_(decode(payload));
}

} // namespace orvant
