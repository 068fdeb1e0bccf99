#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace orvant::test {

// The local peer of the transfer tests (tests/fixtures/http-server.js under node), serving
// and receiving files in `root`; https when a certificate and key are given. Stopped when
// destroyed.
class HttpServer {
public:
    explicit HttpServer(const std::string& root, const std::string& cert = "",
                        const std::string& key = "");
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" + path (https for a TLS server).
    std::string url(const std::string& path) const;
    static std::string script();

private:
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
    bool tls_ = false;
};

} // namespace orvant::test
