/*
 * Turns the amplifier's data connection into whole sample frames for the delegate and the
 * recording controls into commands. pump() takes one block from the socket per call and keeps a
 * cut frame at the front of buffer_, with its size in leftover_. Volume, time and status are read
 * from what the connection last stored, so a new volume shows only once the amplifier reports it.
 */
#include "net/VorloAudioInputStream.h"

#include "net/Socket.h"
#include "net/VorloConnection.h"

#include <cstring>

namespace orvant {

namespace {
enum Command : std::uint8_t { Start = 4, Pause = 5, Stop = 6, Volume = 10 };
constexpr double kRate = 44100.0;
// Two channels of two bytes each.
constexpr std::size_t kFrame = 4;
} // namespace

VorloAudioInputStream::VorloAudioInputStream(VorloConnection& connection)
    : VorloNetServer(connection) {}

VorloAudioInputStream::~VorloAudioInputStream() {
    // Before the members pump() uses go.
    stopListening();
}

void VorloAudioInputStream::start() {
    startWithPort(Start);
}

void VorloAudioInputStream::pause() {
    sendCommand(Pause);
}

void VorloAudioInputStream::close(bool quiet) {
    sendCommand(Stop);
    if (quiet) {
        dropConnection();
        return;
    }
    // The amplifier ends a served connection on the stop command and ended() reports it. With
    // no connection nothing would, and the recording would never be finished.
    if (deactivateUnlessConnected())
        if (AudioInputStreamDelegate* delegate = delegate_.load())
            delegate->stopped();
}

float VorloAudioInputStream::volume() const {
    // The byte runs from 0 to 127 for gains of 0 to 1, so 127 gives 1.0.
    return static_cast<float>(connection().statusByte(kInputVolume) / 127.0);
}

void VorloAudioInputStream::setVolume(float gain) {
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(gain >= 0.0f && gain <= 1.0f))
        return;
    // The fraction is cut off: a gain of 0.5 gives 63.5 and sends 63.
    const auto value = static_cast<std::uint8_t>(gain * 127.0f);
    sendCommand(Volume, &value, 1);
}

float VorloAudioInputStream::peakPower(int channel) {
    return peakOf(channel, VorloConnection::InputLeft);
}

float VorloAudioInputStream::time() const {
    return static_cast<float>(statusFrames(kInputPosition) / kRate);
}

int VorloAudioInputStream::status() const {
    return serving() ? connection().statusByte(kInputStatus) : 0;
}

void VorloAudioInputStream::ended() {
    if (AudioInputStreamDelegate* delegate = delegate_.load())
        delegate->stopped();
}

bool VorloAudioInputStream::pump(Socket& socket) {
    AudioInputStreamDelegate* delegate = delegate_.load();
    if (!delegate)
        return false;
    const ssize_t got = socket.receiveExact(buffer_.data() + leftover_, kBlock - leftover_);
    if (got <= 0)
        return false;
    // A full block is 2048 frames and leaves nothing over. Only a connection that ends gives less:
    // after 10 bytes, 8 are delivered and 2 stay in the buffer.
    const std::size_t total = leftover_ + static_cast<std::size_t>(got);
    const std::size_t whole = total - total % kFrame;
    if (whole > 0)
        delegate->received(buffer_.data(), whole);
    leftover_ = total - whole;
    // With fewer than four bytes in all, whole is 0 and they stay where they are.
    std::memmove(buffer_.data(), buffer_.data() + whole, leftover_);
    return true;
}

} // namespace orvant
