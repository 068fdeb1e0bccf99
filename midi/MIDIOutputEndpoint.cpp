#include "midi/MIDIOutputEndpoint.h"

namespace orvant {

bool MIDIOutputEndpoint::open(const std::string& path) {
    close();
    output_ = backend_.openOutput(path);
    return output_ != nullptr;
}

std::uint32_t MIDIOutputEndpoint::sendShort(const std::uint8_t* data, std::size_t length) {
    if (!output_)
        return MIDIResultOk;
    return output_->send(data, length);
}

std::uint32_t MIDIOutputEndpoint::sendLong(const std::uint8_t* data, std::size_t length) {
    // The system copies the bytes before it returns, so the caller may reuse them at once.
    if (!output_)
        return MIDIResultOk;
    return output_->send(data, length);
}

} // namespace orvant
