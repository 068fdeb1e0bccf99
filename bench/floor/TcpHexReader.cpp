// The floor of bench/tcpip-read.bench.js: a bare reader that receives a TCP stream with the
// same buffer size as the tcpip module's reader and hex-encodes every piece, nothing more.
//   tcp-hex-reader <port>   prints "floor <bytes> <seconds>"

#include "core/TextConversions.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tcp-hex-reader <port>\n");
        return 2;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto start = std::chrono::steady_clock::now();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        std::perror("connect");
        return 1;
    }
    std::vector<std::uint8_t> buffer(131072);
    std::size_t total = 0, hexChars = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        hexChars += orvant::bytesToHex(buffer.data(), static_cast<std::size_t>(n)).size();
        total += static_cast<std::size_t>(n);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    std::printf("floor %zu %.6f\n", hexChars / 2 == total ? total : 0, seconds);
    return 0;
}
