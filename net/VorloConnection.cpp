/*
 * Keeps the state of one amplifier: messages from the link update device values, status bytes and
 * peak holds, and the audio streams and other callers read them from atomics without a lock.
 * connect() and disconnect() first close the link, then stop the streams, then clear that state.
 * receiveMessage() handles one message per call, a four-byte header and its payload, and returns
 * false when the link cannot go on. Link events are passed to the delegate together with the
 * device.
 */
#include "net/VorloConnection.h"

#include "net/VorloConnectionDelegate.h"

#include <algorithm>

namespace orvant {

namespace {

enum MessageType : std::uint8_t {
    KeepAliveType = 0,
    DeviceValue = 1,
    MIDI = 2,
    Status = 3,
    Audio = 4
};

constexpr std::uint8_t kInputModeIndex = 11;
constexpr float kSilence = -120.0f;
// Where each peak hold's channel level sits in the status block.
constexpr std::size_t kLevelOffset[4] = {2, 3, 18, 19};

// Most significant byte first: 0, 0, 1, 2 gives 258.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

} // namespace

VorloConnection::VorloConnection() {
    resetStatus();
}

VorloConnection::~VorloConnection() {
    closeLink();
    // The streams send through this link and are gone before it.
    if (output_)
        output_->stopListening();
    if (input_)
        input_->stopListening();
    output_.reset();
    input_.reset();
}

// Either stream may be null; the other methods check before using one.
void VorloConnection::setStreams(std::unique_ptr<VorloLinkStream> output,
                                 std::unique_ptr<VorloLinkStream> input) {
    output_ = std::move(output);
    input_ = std::move(input);
}

void VorloConnection::connect(const VorloDevice& device) {
    closeLink();
    if (output_)
        output_->stopListening();
    if (input_)
        input_->stopListening();
    // Cleared between the old link and the new one, so the new amplifier does not start with the
    // last one's levels and values.
    resetStatus();
    midi_.reset();
    device_ = device;
    // The streams listen before the link opens, so their ports are ready by the time a command can
    // go out.
    if (output_)
        output_->startListening();
    if (input_)
        input_->startListening();
    openLink(device_->address, device_->port);
}

void VorloConnection::disconnect() {
    closeLink();
    if (output_)
        output_->stopListening();
    if (input_)
        input_->stopListening();
    resetStatus();
    // From here on connectFailed(), linkError() and closed() find no device and report nothing.
    device_.reset();
}

int VorloConnection::sendInputMode(int mode) {
    // Only the low eight bits travel: mode 300 would go out as 44.
    std::uint8_t low = static_cast<std::uint8_t>(mode);
    return sendControl(Audio, kInputModeIndex, &low, 1);
}

std::uint32_t VorloConnection::deviceValue(std::size_t index) const {
    return index < kDeviceValues ? values_[index].load() : 0;
}

std::uint8_t VorloConnection::statusByte(std::size_t offset) const {
    return offset < kStatusSize ? status_[offset].load(std::memory_order_relaxed) : 0;
}

std::array<std::uint8_t, VorloConnection::kStatusSize> VorloConnection::statusBlock() const {
    std::array<std::uint8_t, kStatusSize> block{};
    for (std::size_t i = 0; i < kStatusSize; ++i)
        block[i] = status_[i].load(std::memory_order_relaxed);
    return block;
}

float VorloConnection::peakPower(Hold hold) {
    // Returns the loudest level since the last call and restarts the hold at the present one.
    // After -30, -10 and -20 the result is -10, and the next call gives -20 if nothing louder
    // came. Reading changes the hold, so two readers of the same one would take peaks from each
    // other.
    auto level = static_cast<std::int8_t>(statusByte(kLevelOffset[hold]));
    return peaks_[hold].exchange(static_cast<float>(level));
}

void VorloConnection::resetStatus() {
    for (auto& value : values_)
        value = 0;
    for (auto& byte : status_)
        byte.store(0, std::memory_order_relaxed);
    // Level bytes are signed, and the 0 just stored would read as louder than silence. They get
    // -120, which is 136 as an unsigned byte.
    for (std::size_t offset : kLevelOffset)
        status_[offset].store(static_cast<std::uint8_t>(static_cast<std::int8_t>(kSilence)),
                              std::memory_order_relaxed);
    for (auto& peak : peaks_)
        peak = kSilence;
}

void VorloConnection::storeStatus(const std::uint8_t* block) {
    for (std::size_t i = 0; i < kStatusSize; ++i)
        status_[i].store(block[i], std::memory_order_relaxed);
    for (std::size_t hold = 0; hold < peaks_.size(); ++hold) {
        // Read as signed: a byte of 236 is a level of -20.
        float level = static_cast<std::int8_t>(block[kLevelOffset[hold]]);
        float held = peaks_[hold].load();
        // The hold only rises here. If peakPower() swaps it in between, the exchange fails, held
        // gets the new value and the comparison is made again.
        while (level > held && !peaks_[hold].compare_exchange_weak(held, level)) {
        }
    }
}

bool VorloConnection::receiveMessage(Socket& socket) {
    std::uint8_t header[kHeaderSize];
    if (socket.receiveExact(header, sizeof header) != static_cast<ssize_t>(sizeof header))
        return false;
    // High byte first: 1 and 44 make 300.
    std::size_t length = (std::size_t{header[2]} << 8) | header[3];
    // Checked before anything goes into buffer_. The link cannot go on after this, since the
    // unread payload would be taken for the next header.
    if (length > kMaxPayload)
        return false;
    // The payload is read before the type is looked at, so the next header is found even after a
    // message that is ignored.
    if (length && socket.receiveExact(buffer_.data(), length) != static_cast<ssize_t>(length))
        return false;
    const std::uint8_t type = header[0];
    const std::uint8_t index = header[1];
    // Each kind is used only when its payload is as long as it needs to be.
    switch (type) {
    case KeepAliveType:
        // The length is checked because buffer_ still holds bytes of earlier messages, which a
        // short payload would leave in place to be read as new.
        if (index == 1 && length >= 1)
            setKeepAliveCount(buffer_[0]);
        break;
    case DeviceValue:
        if (index < kDeviceValues && length >= 4)
            values_[index] = bigEndian32(buffer_.data());
        break;
    case MIDI:
        midi_.receiveMIDI(buffer_.data(), length);
        break;
    case Status:
        if (length >= kStatusSize)
            storeStatus(buffer_.data());
        break;
    // An unknown type is no error: its payload has been consumed and the link goes on.
    default:
        break;
    }
    return true;
}

const EventRoom* VorloConnection::room() const {
    // Without a delegate there is no room to wait for.
    return delegate_ ? delegate_->room() : nullptr;
}

void VorloConnection::connected() {
    if (delegate_)
        delegate_->connected(*device_);
}

void VorloConnection::connectFailed() {
    if (delegate_ && device_)
        delegate_->connectFailed(*device_);
}

void VorloConnection::linkError() {
    if (delegate_ && device_)
        delegate_->linkError(*device_);
}

void VorloConnection::closed() {
    if (delegate_ && device_)
        delegate_->closed(*device_);
}

} // namespace orvant
