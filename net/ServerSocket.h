#pragma once

#include <cstdint>

namespace orvant {

// A listening TCP socket.
class ServerSocket {
public:
    ServerSocket() = default;
    virtual ~ServerSocket();
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    // Binds the port (0: one the system picks) on the given IPv4 address in network order
    // (any local address by default) and listens with a backlog of 5. Closes a socket held
    // before; on failure holds none.
    bool listen(std::uint16_t port, std::uint32_t address = 0);
    // The next connection's descriptor (the caller owns it), or -1.
    int accept();
    void close();

    int socket() const { return socket_; }
    std::uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace orvant
