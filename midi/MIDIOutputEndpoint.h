#pragma once

#include "midi/MIDIBackend.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvant {

// One output device of an output port: open on a port of the MIDI system, or closed (after a
// refused message) and then silent until opened again.
class MIDIOutputEndpoint {
public:
    explicit MIDIOutputEndpoint(MIDIBackend& backend) : backend_(backend) {}
    ~MIDIOutputEndpoint() = default;
    MIDIOutputEndpoint(const MIDIOutputEndpoint&) = delete;
    MIDIOutputEndpoint& operator=(const MIDIOutputEndpoint&) = delete;

    // Closes first; true when the port is open afterwards.
    bool open(const std::string& path);
    void close() { output_.reset(); }
    bool isOpen() const { return output_ != nullptr; }
    // Open, but on a port that has gone.
    bool lost() const { return output_ && !output_->connected(); }

    // 0 when sent, or when closed (nothing is sent); else the code of the refusal.
    std::uint32_t sendShort(const std::uint8_t* data, std::size_t length);
    std::uint32_t sendLong(const std::uint8_t* data, std::size_t length);

private:
    MIDIBackend& backend_;
    std::unique_ptr<MIDIBackendOutput> output_;
};

} // namespace orvant
