#pragma once

#include "net/ServerSocket.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace orvant::test {

// A TCP echo server on 127.0.0.1 with a port of its own; every connection gets its bytes back
// in order. Stops and joins its threads when destroyed.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    std::uint16_t port() const { return server_.port(); }
    int accepted() const { return accepted_; }

private:
    void acceptLoop();
    static void echo(int fd);

    ServerSocket server_;
    std::thread acceptor_;
    std::mutex lock_;
    std::list<std::pair<int, std::thread>> connections_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
};

} // namespace orvant::test
