#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvant::test {

// The amplifier simulator (build/tk30-virtual-amp) with its network side on 127.0.0.1, free
// ports of its own and no MIDI ports, driven through its command lines. Ended when destroyed.
class VirtualAmpProcess {
public:
    explicit VirtualAmpProcess(const std::vector<std::string>& args = {});
    ~VirtualAmpProcess();
    VirtualAmpProcess(const VirtualAmpProcess&) = delete;
    VirtualAmpProcess& operator=(const VirtualAmpProcess&) = delete;

    std::uint16_t discoveryPort() const { return discoveryPort_; }
    std::uint16_t controlPort() const { return controlPort_; }
    // The value of ORVANT_VORLO_DISCOVERY_TARGETS that reaches it.
    std::string targets() const { return "127.0.0.1:" + std::to_string(discoveryPort_); }

    // One command line; answers its one line of output ("" when none came in time).
    std::string command(const std::string& line);
    // The counters of "state" by name.
    std::map<std::string, long long> state();
    // Its memory from a 7-bit address, as hexadecimal text.
    std::string read(std::uint32_t address, unsigned size);
    // Ends it at once, as a pulled plug would.
    void kill();

    static std::string program();

private:
    std::string readLine(std::chrono::milliseconds limit);

    pid_t pid_ = 0;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
    std::uint16_t discoveryPort_ = 0;
    std::uint16_t controlPort_ = 0;
};

} // namespace orvant::test
