#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvant {

// A TCP socket with a timed connect, exact receive and send-all. One thread uses it at a time;
// close() is for the thread that owns it, never to wake another one blocked on it.
class Socket {
public:
    // Creates a TCP socket (socket() is -1 when the system refused one).
    Socket();
    // Takes over a connected descriptor, for example one from ServerSocket::accept.
    explicit Socket(int fd);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // address is IPv4 in network order. Non-blocking connect with poll; the socket is blocking
    // again afterwards, connected or not.
    bool timedConnect(std::uint32_t address, std::uint16_t port, int milliseconds);
    // Until length bytes arrived, the peer closed, or an error: the count, or -1 on an error.
    ssize_t receiveExact(void* buffer, std::size_t length);
    // Until every byte is sent: the count, or -1 on an error. With stallMilliseconds >= 0 it
    // gives up with -1 when no byte could be sent for that long.
    ssize_t sendAll(const void* buffer, std::size_t length, int stallMilliseconds = -1);
    // Clears address and port; shuts the socket down both ways and closes it.
    void close();

    int socket() const { return socket_; }
    std::uint16_t port() const { return port_; }
    std::uint32_t address() const { return address_; }

    // Dotted IPv4 text read strictly ("127.1" and "1" are refused), in network order.
    static std::optional<std::uint32_t> parseAddress(const std::string& text);

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::uint32_t address_ = 0;
};

} // namespace orvant
