/*
 * Accepts loopback connections on one thread and gives each its own thread that sends back what it
 * receives. The destructor first ends the accepting thread, then shuts down, joins and closes the
 * connections one by one.
 */
#include "EchoServer.h"

#include <arpa/inet.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant::test {

EchoServer::EchoServer() {
    if (!server_.listen(0, htonl(INADDR_LOOPBACK)))
        throw std::runtime_error("echo server: cannot listen");
    acceptor_ = std::thread([this] { acceptLoop(); });
}

EchoServer::~EchoServer() {
    stopping_ = true;
    // Wakes accept() without closing the descriptor under it.
    ::shutdown(server_.socket(), SHUT_RDWR);
    // Joined before the lock is taken, since acceptLoop needs the lock to add a connection;
    // afterwards the list can no longer grow.
    acceptor_.join();
    std::lock_guard guard(lock_);
    for (auto& [fd, thread] : connections_) {
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
}

void EchoServer::acceptLoop() {
    while (!stopping_) {
        int fd = server_.accept();
        if (fd < 0)
            return;
        ++accepted_;
        std::lock_guard guard(lock_);
        connections_.emplace_back(fd, std::thread(echo, fd));
    }
}

void EchoServer::echo(int fd) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer has finished sending; the shutdown below then passes that end back.
        if (n <= 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t sent = ::send(fd, buffer + done, n - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            done += sent;
        }
    }
    ::shutdown(fd, SHUT_WR);
}

} // namespace orvant::test
