/*
 * Feeds raw bytes through the stateful parser, which calls back into deliver() for each complete
 * message. sendLock_ is taken before lock_, so other code must not take them in the reverse order.
 */
#include "midi/MIDIOutputPort.h"

#include "midi/MIDIBackend.h"

namespace orvant {

std::vector<std::string> MIDIOutputPort::paths() {
    return backend_.outputPorts();
}

std::unique_ptr<MIDIOutputEndpoint> MIDIOutputPort::makeDevice() {
    return std::make_unique<MIDIOutputEndpoint>(backend_);
}

void MIDIOutputPort::send(const std::uint8_t* data, long length) {
    if (!data || length <= 0)
        return;
    std::lock_guard guard(sendLock_);
    parser_.feed(data, static_cast<std::size_t>(length), *this);
}

void MIDIOutputPort::deliver(const std::uint8_t* data, std::size_t length, bool isLong) {
    std::lock_guard guard(lock_);
    for (auto& [uid, output] : open_) {
        std::uint32_t code =
            isLong ? output->sendLong(data, length) : output->sendShort(data, length);
        // A closed endpoint answers 0 from then on, so the refusal is reported once. The delegate
        // runs with lock_ held and must not call back into this port's locking methods.
        if (code != 0) {
            output->close();
            if (MIDIClientDelegate* delegate = clientDelegate_.load())
                delegate->error(code);
        }
    }
}

} // namespace orvant
