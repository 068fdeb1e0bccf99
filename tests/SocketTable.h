#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace orvant::test {

// Whether a connection to 127.0.0.1:port is being made (SYN sent, no answer yet), as the
// kernel's table of this network namespace shows it: a connect that waits can be seen waiting.
inline bool connectPending(int port) {
    std::ifstream table("/proc/net/tcp");
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        if (fields >> slot >> local >> peer >> state && peer == remote && state == "02")
            return true;
    }
    return false;
}

} // namespace orvant::test
