/*
 * Ties one backend input to a parser and passes the parsed messages to whichever delegate is set
 * when an event arrives.
 */
#include "midi/MIDIInputDevice.h"

#include "midi/MIDIClientDelegate.h"
#include "platform/TickCount.h"

namespace orvant {

bool MIDIInputDevice::open(const std::string& path) {
    close();
    // Replaced only after close, when no handler can be using it; an unfinished system exclusive
    // from the earlier port is forgotten.
    parser_ = MIDIInputParser();
    input_ = backend_.openInput(path, [this](const std::uint8_t* data, std::size_t length) {
        received(data, length, tickCount());
    });
    return input_ != nullptr;
}

void MIDIInputDevice::close() {
    if (!input_)
        return;
    closing_ = true;
    // Destruction waits for a running handler, so the flag must already be set here.
    input_.reset();
    closing_ = false;
}

void MIDIInputDevice::received(const std::uint8_t* data, std::size_t length, std::uint32_t tick) {
    if (closing_)
        return;
    MIDIInputDelegate* delegate = delegate_.load();
    parser_.feed(data, length, [&](const std::uint8_t* bytes, std::size_t size) {
        if (delegate)
            delegate->message(bytes, size, tick);
    });
}

} // namespace orvant
