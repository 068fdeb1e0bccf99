#include "net/VorloAudioOutputStream.h"

#include "net/Socket.h"
#include "net/VorloConnection.h"

namespace orvant {

namespace {
enum Command : std::uint8_t { Start = 1, Pause = 2, Stop = 3, Volume = 9 };
constexpr double kRate = 44100.0;
} // namespace

VorloAudioOutputStream::VorloAudioOutputStream(VorloConnection& connection)
    : VorloNetServer(connection) {}

VorloAudioOutputStream::~VorloAudioOutputStream() {
    // Before the members pump() uses go.
    stopListening();
}

bool VorloAudioOutputStream::setFormat(const AudioFormat& format) {
    return format.formatTag == AudioFormat::kPCM && format.samplesPerSec == 44100 &&
           format.channels == 2 && format.bitsPerSample == 16;
}

void VorloAudioOutputStream::start() {
    // A file that ended may still sound from the amplifier's buffers, and a start with the
    // same port would read there as a resume of that connection: stop it first.
    if (holdsFinishedConnection()) {
        sendCommand(Stop);
        dropConnection();
    }
    startWithPort(Start);
}

void VorloAudioOutputStream::pause() {
    sendCommand(Pause);
}

void VorloAudioOutputStream::close() {
    // At the file's end (the player stops from inside pump) the connection's end tells the
    // amplifier: a stop command would make it drop what it has received and not yet played.
    if (onServerThread()) {
        finishConnection();
        return;
    }
    sendCommand(Stop);
    dropConnection();
}

float VorloAudioOutputStream::volume() const {
    return static_cast<float>(connection().statusByte(kOutputVolume) / 127.0);
}

void VorloAudioOutputStream::setVolume(float gain) {
    if (!(gain >= 0.0f && gain <= 1.0f))
        return;
    const auto value = static_cast<std::uint8_t>(gain * 127.0f);
    sendCommand(Volume, &value, 1);
}

float VorloAudioOutputStream::peakPower(int channel) {
    return peakOf(channel, VorloConnection::OutputLeft);
}

float VorloAudioOutputStream::time() const {
    return static_cast<float>(statusFrames(kOutputPosition) / kRate);
}

int VorloAudioOutputStream::status() const {
    // Until the amplifier has played the end of a file, it is still playing.
    return serving() || draining() ? connection().statusByte(kOutputStatus) : 0;
}

void VorloAudioOutputStream::peerDone() {
    if (AudioOutputStreamDelegate* delegate = delegate_.load())
        delegate->played();
}

void VorloAudioOutputStream::reset() {
    remaining_ = 0;
    position_ = 0;
}

bool VorloAudioOutputStream::pump(Socket& socket) {
    AudioOutputStreamDelegate* delegate = delegate_.load();
    if (!delegate)
        return false;
    if (remaining_ == 0) {
        position_ = 0;
        remaining_ = delegate->fill(buffer_.data(), buffer_.size());
        // A delegate that claims more than the buffer holds sends no more than it.
        if (remaining_ > buffer_.size())
            remaining_ = buffer_.size();
    }
    if (remaining_ == 0)
        return false;
    // Blocks while the amplifier is paused and reads nothing: flow control paces playback.
    const ssize_t sent = socket.sendAll(buffer_.data() + position_, remaining_);
    if (sent <= 0)
        return false;
    remaining_ -= static_cast<std::size_t>(sent);
    position_ += static_cast<std::size_t>(sent);
    return true;
}

} // namespace orvant
