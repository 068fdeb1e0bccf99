/*
 * Joins the packet code to the link: outgoing messages are packed and sent in one call, incoming
 * payloads go through the reassembler to the delegate.
 */
#include "net/VorloMIDIService.h"

#include "net/VorloMIDIServiceDelegate.h"
#include "net/VorloNetClient.h"

namespace orvant {

void VorloMIDIService::sendMIDI(const std::uint8_t* bytes, std::size_t length, unsigned cable) {
    auto message = vorloMIDIMessage(bytes, length, cable);
    if (!message.empty())
        link_.sendMessage(message.data(), message.size());
}

void VorloMIDIService::receiveMIDI(const std::uint8_t* payload, std::size_t length) {
    // Without a delegate nothing is collected either, as the handler below calls it unchecked.
    if (!delegate_)
        return;
    reassembler_.receive(payload, length,
                         [this](const std::uint8_t* data, std::size_t n, std::uint32_t timestamp,
                                unsigned cable) { delegate_->message(data, n, timestamp, cable); });
}

} // namespace orvant
