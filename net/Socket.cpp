/*
 * Wraps one IPv4 TCP descriptor and turns system calls that may stop half way into whole
 * operations. timedConnect makes the descriptor non-blocking for the connect alone, then remembers
 * the peer if it succeeded. receiveExact and sendAll loop over partial transfers, with done as the
 * offset of the next byte, and a signal restarts the step instead of failing it. close() forgets
 * the peer and can be called again without effect.
 */
#include "net/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant {

namespace {

bool setBlocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

} // namespace

Socket::Socket() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

Socket::Socket(int fd) : socket_(fd) {}

Socket::~Socket() {
    close();
}

std::optional<std::uint32_t> Socket::parseAddress(const std::string& text) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return std::nullopt;
    return parsed.s_addr;
}

bool Socket::timedConnect(std::uint32_t address, std::uint16_t port, int milliseconds) {
    if (socket_ < 0)
        return false;
    if (!setBlocking(socket_, false))
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    bool connected = false;
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        // A fixed deadline keeps signals from stretching the wait: with 5000 ms and a signal after
        // 2000, the next poll gets about 3000. Once the time is used up, poll gets 0 and only
        // looks.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd p{socket_, POLLOUT, 0};
            int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 1) {
                // Being writable means only that the attempt is over; SO_ERROR tells how it ended,
                // and 0 means connected.
                int error = 0;
                socklen_t size = sizeof error;
                connected =
                    ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            }
            break;
        }
    }
    setBlocking(socket_, true);
    if (connected) {
        address_ = address;
        port_ = port;
    }
    return connected;
}

ssize_t Socket::receiveExact(void* buffer, std::size_t length) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::recv(socket_, bytes + done, length - done, 0);
        // The peer's orderly end gives a short count, not -1: if 3 of 4 bytes came, the result is
        // 3. Callers must compare it with length.
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t Socket::sendAll(const void* buffer, std::size_t length, int stallMilliseconds) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    // With a limit, send itself must not block, so that the waiting happens in poll, where it can
    // be timed. MSG_NOSIGNAL makes sending to a closed connection an error return instead of a
    // SIGPIPE that could end the process.
    int flags = MSG_NOSIGNAL | (stallMilliseconds >= 0 ? MSG_DONTWAIT : 0);
    while (done < length) {
        ssize_t n = ::send(socket_, bytes + done, length - done, flags);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && stallMilliseconds >= 0) {
            pollfd p{socket_, POLLOUT, 0};
            // The limit covers one wait, not the whole call: a peer that keeps taking a few bytes
            // can hold it far longer than stallMilliseconds in total.
            int ready = ::poll(&p, 1, stallMilliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return -1;
            // Poll also returns for a broken connection; the next send then reports the error.
            continue;
        }
        return -1;
    }
    return static_cast<ssize_t>(done);
}

void Socket::close() {
    address_ = 0;
    port_ = 0;
    if (socket_ >= 0) {
        int fd = socket_;
        socket_ = -1;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

} // namespace orvant
