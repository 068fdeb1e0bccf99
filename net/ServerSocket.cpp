/*
 * Holds at most one listening IPv4 descriptor, which listen() replaces, accept() takes connections
 * from and close() gives up.
 */
#include "net/ServerSocket.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant {

ServerSocket::~ServerSocket() {
    close();
}

bool ServerSocket::listen(std::uint16_t port, std::uint32_t address) {
    close();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    socklen_t size = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        ::listen(fd, 5) != 0) {
        ::close(fd);
        return false;
    }
    socket_ = fd;
    // For port 0, getsockname has written the port the system picked back into local, so that is
    // the one kept here.
    port_ = ntohs(local.sin_port);
    return true;
}

int ServerSocket::accept() {
    if (socket_ < 0)
        return -1;
    for (;;) {
        int fd = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        // A signal only interrupts the wait, so EINTR tries again; other failures reach the caller
        // as -1.
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

void ServerSocket::close() {
    port_ = 0;
    if (socket_ >= 0) {
        int fd = socket_;
        // Cleared before the system calls, so a repeated close() does not touch a number that may
        // since belong to another descriptor.
        socket_ = -1;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

} // namespace orvant
