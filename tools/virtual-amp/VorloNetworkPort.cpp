/*
 * Plays the amplifier's side of the network link on one thread. run() polls the sockets, hands
 * what arrives to the handlers, paces both audio streams against a clock and flushes queued
 * frames. A discovery datagram is answered over a short TCP connection that names the control
 * port; frames on the control link then start, pause and end the audio connections, which are made
 * back to the host. The owner's threads share changing state with this thread only through the two
 * message queues under queueLock_, the eventfds and the atomics, so the streams and link buffers
 * need no lock.
 */
#include "VorloNetworkPort.h"

#include "WavFile.h"
#include "platform/AtomicFile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tk30 {

namespace {

// 44,100 frames a second of two 16-bit samples: 44,100 × 4 = 176,400.
constexpr uint64_t kBytesPerSecond = 176400;
constexpr size_t kBlock = 8192;
// Output that has not arrived this long after it was due is a gap in the sound.
constexpr uint64_t kGapBytes = kBytesPerSecond / 5;
// Input the host has not taken for this long is thrown away, as a real input would.
constexpr uint64_t kDropBytes = kBytesPerSecond;
// Bound on control bytes waiting to be sent, 4 MiB; queue() drops a whole frame that would pass
// it.
constexpr size_t kMaxOutgoing = 4 << 20;

// The steady clock does not jump when the system time is set, so pacing and deadlines built on it
// hold.
uint64_t nowUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The address is already in network order and goes in unchanged; the port is in host order and is
// swapped here.
sockaddr_in local(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return a;
}

std::string dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN] = "";
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Asks the socket for its port, since binding to port 0 lets the kernel choose one.
uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// Sets the descriptor to -1, so a second call does nothing and the fd tests elsewhere see the
// stream as closed.
void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// A TCP connection to the host, waiting at most a second: the host is on this machine.
int connectTo(uint32_t address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // A non-blocking connect() normally reports EINPROGRESS first. The socket turns writable
        // when the attempt ends, whether it worked or not, so SO_ERROR has to tell which.
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (errno != EINPROGRESS || poll(&p, 1, 1000) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Writes all bytes of a short message on a socket that may be non-blocking.
bool writeAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            // The second applies to each wait, not to the message as a whole.
            if (poll(&p, 1, 1000) != 1) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Big-endian port: 0x24, 0x62 gives 9314. A payload that is too short gives 0, for which
// startStream() does nothing.
uint16_t portOf(const Bytes& payload) {
    return payload.size() >= 2 ? static_cast<uint16_t>(payload[0] << 8 | payload[1]) : 0;
}

// Must keep the order of VorloFault, because faultNamed() turns the index straight into the enum
// value.
constexpr const char* kFaultNames[kVorloFaultCount] = {"no-keepalive",    "close-mid-message",
                                                       "length-32768",    "caps-0",
                                                       "duplicate-reply", "same-port-resumes"};

} // namespace

std::optional<VorloFault> VorloNetworkPort::faultNamed(const std::string& name) {
    for (size_t i = 0; i < kVorloFaultCount; ++i) {
        if (name == kFaultNames[i]) {
            return static_cast<VorloFault>(i);
        }
    }
    return std::nullopt;
}

// The thread starts last, once sockets, ports and eventfds are in place, because run() reads them
// without a lock.
VorloNetworkPort::VorloNetworkPort(VorloNetworkOptions options) : options_(std::move(options)) {
    startUs_ = nowUs();
    try {
        udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (udp_ < 0) {
            fail("cannot open a UDP socket");
        }
        // 127.0.0.1 unless told otherwise: tests and demos never meet a real network. A LAN
        // test inside a network namespace of its own binds to any address, which is the only
        // way a broadcast datagram reaches the socket.
        const int one = 1;
        setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in a = local(options_.address, options_.discoveryPort);
        if (bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            fail("cannot listen for discovery on " + dotted(options_.address) + ":" +
                 std::to_string(options_.discoveryPort));
        }
        discoveryPort_ = boundPort(udp_);

        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        a = local(options_.address, options_.controlPort);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 4) != 0) {
            fail("cannot listen for the control link on " + dotted(options_.address) + ":" +
                 std::to_string(options_.controlPort));
        }
        controlPort_ = boundPort(listener_);
        // Discovery replies carry the port really bound, which matters when 0 was asked for.
        options_.identity.controlPort = controlPort_;

        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ready_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0 || ready_ < 0) {
            fail("cannot make an event");
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so whatever was opened is
        // closed here.
        closeFd(udp_);
        closeFd(listener_);
        closeFd(wake_);
        closeFd(ready_);
        throw;
    }
    thread_ = std::thread([this] { run(); });
}

VorloNetworkPort::~VorloNetworkPort() {
    // The flag is set before the wake-up, so the woken thread sees it and leaves at once. The
    // descriptors are closed only after the join; earlier, run() could still be polling them. The
    // thread closes the link and both streams itself on its way out.
    stop_ = true;
    wake();
    thread_.join();
    closeFd(udp_);
    closeFd(listener_);
    closeFd(wake_);
    closeFd(ready_);
}

void VorloNetworkPort::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
}

// Only queues the message and wakes the thread; run() wraps it in a frame, or counts it as lost
// when no host is linked.
void VorloNetworkPort::send(const Bytes& message) {
    {
        std::lock_guard lock(queueLock_);
        toSend_.push_back(message);
    }
    wake();
}

bool VorloNetworkPort::receive(Bytes& bytes, uint64_t& atUs) {
    std::lock_guard lock(queueLock_);
    if (received_.empty()) {
        return false;
    }
    bytes = std::move(received_.front());
    received_.pop_front();
    // The eventfd is cleared with the last message and under the lock. Cleared outside it, a
    // message queued in between would lose its signal, and a caller waiting on readyFd() would
    // sleep on.
    if (received_.empty()) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(ready_, &count, sizeof count);
    }
    atUs = nowUs();
    return true;
}

std::string VorloNetworkPort::description() const {
    const std::string at = dotted(options_.address);
    return "network discovery=" + at + ":" + std::to_string(discoveryPort_) + " control=" + at +
           ":" + std::to_string(controlPort_);
}

// Each value is read on its own, so the line may mix slightly different moments. The stream states
// are 0 for none, 1 for running and 2 for paused.
std::string VorloNetworkPort::stateText() const {
    std::ostringstream out;
    out << "link=" << (linked_ ? 1 : 0) << " links=" << links_ << " datagrams=" << datagrams_
        << " pings=" << pings_ << " keepalive=" << keepAlive_ << " blocks=" << statusBlocks_
        << " outstatus=" << outStatus_ << " outvolume=" << outVolume_ << " outbytes=" << outBytes_
        << " outgaps=" << outGaps_ << " saved=" << saves_ << " instatus=" << inStatus_
        << " involume=" << inVolume_ << " inbytes=" << inBytes_ << " ingaps=" << inGaps_
        << " inputmode=" << inputMode_ << " netlost=" << lost_;
    return out.str();
}

// A fault stays on until it is switched off here; the flags are atomic because the network thread
// reads them while it runs.
void VorloNetworkPort::setFault(VorloFault fault, bool on) {
    faults_[static_cast<size_t>(fault)] = on;
}

// Counts whole frames, so the result is a multiple of 4: after 5 ms, 5000 × 44,100 / 1,000,000
// gives 220 frames, or 880 bytes.
uint64_t VorloNetworkPort::bytesDue(const Stream& s, uint64_t now) {
    const uint64_t frames = (now - s.startUs) * (kBytesPerSecond / 4) / 1000000;
    return frames * 4;
}

void VorloNetworkPort::run() {
    while (!stop_) {
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {udp_, POLLIN, 0}, {listener_, POLLIN, 0}};
        const size_t controlAt = fds.size();
        if (control_ >= 0) {
            fds.push_back(
                {control_, static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0});
        }
        const uint64_t now = nowUs();
        const bool playing = output_.fd >= 0 && !output_.paused;
        // The output socket is polled only when bytes are due. Otherwise data the host sent ahead
        // would make each poll() return at once and the loop would spin. Before the first sound
        // startUs is 0, which puts the due count far ahead, so the socket is watched.
        if (playing && bytesDue(output_, now) > output_.moved) {
            fds.push_back({output_.fd, POLLIN, 0});
        }
        const bool recording = input_.fd >= 0 && !input_.paused;
        int timeoutMs = 100;
        if (control_ >= 0 && options_.statusRate > 0) {
            // Sleeps until the next status block at the latest, and never over 100 ms; with a
            // stream running, 5 ms keeps the pacing fine.
            timeoutMs = static_cast<int>(
                std::min<uint64_t>(100, nextStatusUs_ > now ? (nextStatusUs_ - now) / 1000 : 0));
        }
        if (playing || recording) {
            timeoutMs = std::min(timeoutMs, 5);
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading sets the count back to 0; left alone, it would make each following poll()
            // return at once.
            [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
        }
        if (stop_) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            onDatagram();
        }
        if (fds[2].revents & POLLIN) {
            onAccept();
        }
        // onAccept() may just have replaced the link, and then this entry belongs to the old one.
        // The new socket was accepted before the old was closed, so the two numbers differ and the
        // stale events are skipped.
        if (controlAt < fds.size() && fds[controlAt].fd == control_) {
            if (fds[controlAt].revents & POLLOUT) {
                onControlWritable();
            }
            if (control_ >= 0 && (fds[controlAt].revents & (POLLIN | POLLHUP | POLLERR))) {
                onControlReadable();
            }
        }
        {
            // The queue is swapped out so that the lock is not held while frames are built, and
            // send() does not have to wait for that.
            std::deque<Bytes> messages;
            {
                std::lock_guard lock(queueLock_);
                messages.swap(toSend_);
            }
            for (const Bytes& m : messages) {
                if (control_ < 0) {
                    ++lost_;
                    continue;
                }
                // Milliseconds since this object was made, cut to 32 bits: the value starts again
                // at 0 after about 49.7 days.
                const auto ms = static_cast<uint32_t>((nowUs() - startUs_) / 1000);
                queue(2, 0, vorloMidiPayload(m, ms));
            }
        }
        pumpOutput(nowUs());
        pumpInput(nowUs());
        if (control_ >= 0 && options_.statusRate > 0 && nowUs() >= nextStatusUs_) {
            sendStatus();
            // Counted from now and not from the missed time, so a late pass is not followed by a
            // burst. A rate of 10 gives 100,000 µs.
            nextStatusUs_ = nowUs() + 1000000 / static_cast<uint64_t>(options_.statusRate);
        }
        // Tries to send in the same pass; what the socket does not take waits for POLLOUT in the
        // next poll().
        if (control_ >= 0 && !outgoing_.empty()) {
            onControlWritable();
        }
    }
    closeLink();
}

void VorloNetworkPort::onDatagram() {
    // Larger than a valid datagram on purpose: with 8 bytes of room a longer one would be cut to 8
    // and pass the length test.
    uint8_t data[64];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        recvfrom(udp_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) {
        return;
    }
    const std::optional<uint16_t> port = VorloIdentity::datagramPort(data, static_cast<size_t>(n));
    if (!port) {
        return;
    }
    ++datagrams_;
    reply(*port, from.sin_addr.s_addr);
    if (fault(VorloFault::DuplicateReply)) {
        reply(*port, from.sin_addr.s_addr);
    }
}

void VorloNetworkPort::reply(uint16_t hostPort, uint32_t hostAddress) {
    // A copy, so that the caps fault changes this reply only and not the stored identity.
    VorloIdentity identity = options_.identity;
    if (fault(VorloFault::Caps0)) {
        identity.caps = 0;
    }
    const Bytes bytes = identity.reply();
    int fd = connectTo(hostAddress, hostPort);
    if (fd < 0) {
        return;
    }
    writeAll(fd, bytes.data(), bytes.size());
    closeFd(fd);
}

void VorloNetworkPort::onAccept() {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int fd =
        accept4(listener_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    // One host at a time; a new link replaces one its host may have left behind.
    closeLink();
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    control_ = fd;
    peer_ = from.sin_addr.s_addr;
    // A half-received frame or a broken state left from the last link would spoil the first frames
    // of this one, so reader, decoder and send buffer all start afresh.
    reader_ = VorloFrameReader();
    decoder_.reset();
    outgoing_.clear();
    poisoned_ = false;
    closeAfterFlush_ = false;
    keepAlive_ = 3;
    // Due at once: the first status block goes out in the same pass of run() when the rate is
    // above 0.
    nextStatusUs_ = nowUs();
    ++links_;
    linked_ = true;
}

void VorloNetworkPort::onControlReadable() {
    uint8_t buffer[65536];
    const ssize_t n = recv(control_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        closeLink();
        return;
    }
    reader_.feed(buffer, static_cast<size_t>(n));
    // Whole frames that came before a bad length are still acted on; only then does the broken
    // stream close the link.
    VorloFrame frame;
    while (control_ >= 0 && reader_.next(frame)) {
        onFrame(frame);
    }
    if (reader_.broken()) {
        closeLink();
    }
}

void VorloNetworkPort::onControlWritable() {
    while (!outgoing_.empty()) {
        const ssize_t n = ::send(control_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The unsent rest stays in outgoing_, and while it is not empty run() asks poll() for
            // POLLOUT.
            return;
        }
        if (n <= 0) {
            closeLink();
            return;
        }
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + n);
    }
    // Reached only with the buffer empty, so the half message of the close fault has been handed
    // to the socket before the link goes.
    if (closeAfterFlush_) {
        closeLink();
    }
}

// Type 0 is keep-alive, 2 carries MIDI packets and 4 holds the audio commands: 1 to 3 start, pause
// and stop the output, 4 to 6 do so for the input, 9 and 10 set volumes and 11 the input mode.
// Other types and indexes are ignored, as are values whose payload is empty.
void VorloNetworkPort::onFrame(const VorloFrame& frame) {
    if (options_.verbose) {
        std::cout << "link " << int(frame.type) << '/' << int(frame.index) << ' '
                  << toHex(frame.payload) << std::endl;
    }
    const Bytes& p = frame.payload;
    switch (frame.type) {
    case 0:
        if (frame.index == 0) {
            ++pings_;
            if (!fault(VorloFault::NoKeepAlive)) {
                queue(0, 0, {});
            }
        } else if (frame.index == 1 && !p.empty()) {
            keepAlive_ = p[0];
        }
        break;
    case 2: {
        std::vector<VorloPacketDecoder::Message> messages = decoder_.receive(p);
        // Held until the eventfd is written. Without that, receive() could empty the queue first,
        // and the late write would signal messages that are gone.
        std::lock_guard lock(queueLock_);
        for (auto& m : messages) {
            received_.push_back(std::move(m.bytes));
        }
        if (!messages.empty()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(ready_, &one, sizeof one);
        }
        break;
    }
    case 4:
        switch (frame.index) {
        case 1:
            startStream(output_, portOf(p), true);
            break;
        case 2:
            // A pause without a connection leaves the stream unpaused and its state at 0.
            output_.paused = output_.fd >= 0;
            outStatus_ = output_.fd >= 0 ? 2 : 0;
            break;
        case 3:
            endOutput();
            break;
        case 4:
            startStream(input_, portOf(p), false);
            break;
        case 5:
            input_.paused = input_.fd >= 0;
            inStatus_ = input_.fd >= 0 ? 2 : 0;
            break;
        case 6:
            endInput();
            break;
        case 9:
            if (!p.empty()) {
                output_.volume = std::min<uint8_t>(p[0], 127);
            }
            break;
        case 10:
            if (!p.empty()) {
                input_.volume = std::min<uint8_t>(p[0], 127);
            }
            break;
        case 11:
            if (!p.empty()) {
                inputMode_ = p[0];
            }
            break;
        default:
            break;
        }
        // The streams belong to this thread, so stateText() reads these atomic copies instead. The
        // volumes outlast a connection, as startStream() does not reset them.
        outVolume_ = output_.volume;
        inVolume_ = input_.volume;
        break;
    default:
        break;
    }
}

void VorloNetworkPort::queue(uint8_t type, uint8_t index, const Bytes& payload) {
    if (control_ < 0 || poisoned_) {
        return;
    }
    Bytes frame = vorloFrame(type, index, payload);
    if (fault(VorloFault::CloseMidMessage)) {
        // Half the payload under a header with the full length: for 20 bytes, 14 are sent where 24
        // are announced. poisoned_ keeps later frames from filling up the missing part.
        frame.resize(4 + payload.size() / 2);
        poisoned_ = true;
        closeAfterFlush_ = true;
    } else if (fault(VorloFault::Length32768)) {
        // 0x80, 0x00 is 32,768, one more than kVorloMaxPayload. The link stays open but sends
        // nothing further.
        frame = {type, index, 0x80, 0x00};
        poisoned_ = true;
    }
    if (outgoing_.size() + frame.size() > kMaxOutgoing) {
        // The frame is dropped whole, so the framing of what is already queued stays intact.
        ++lost_; // the host has not read for a long time
        return;
    }
    outgoing_.insert(outgoing_.end(), frame.begin(), frame.end());
}

// The audio connections live no longer than the control link that ordered them. It may be called
// with no link open, as onAccept() does for the first host.
void VorloNetworkPort::closeLink() {
    endOutput();
    endInput();
    if (control_ >= 0) {
        shutdown(control_, SHUT_RDWR);
        closeFd(control_);
    }
    outgoing_.clear();
    linked_ = false;
}

void VorloNetworkPort::startStream(Stream& s, uint16_t port, bool output) {
    if (port == 0) {
        return; // the host could not listen
    }
    // takeRest() stands last because it reads from the connection and can take up to a second; the
    // tests before it limit it to an output that is playing on this same port.
    if (output && s.fd >= 0 && s.port == port && !s.paused && !fault(VorloFault::SamePortResumes) &&
        takeRest()) {
        // A start while playing: the host's file ended and it starts again before its last
        // sound was played here. The rest of the old connection was taken at once (its end
        // waits behind it), and a new one follows.
        endOutput();
    }
    if (s.fd >= 0 && s.port == port) {
        if (s.paused) {
            // Resuming restarts the pacing clock, so the time spent paused does not fall due.
            // total goes on, since the connection is the same. A start for a stream already
            // running on this port changes nothing.
            s.paused = false;
            s.startUs = nowUs();
            s.moved = 0;
            (output ? outStatus_ : inStatus_) = 1;
        }
        return;
    }
    // Another port means a new connection. The old one ends first, so its sound is saved before
    // saved_ is cleared, and if the connect fails no stream is left.
    output ? endOutput() : endInput();
    s.fd = connectTo(peer_, port);
    if (s.fd < 0) {
        return;
    }
    s.port = port;
    s.paused = false;
    // 0 means that the output clock waits for the first sound; input is produced from now on.
    s.startUs = output ? 0 : nowUs();
    s.moved = 0;
    s.total = 0;
    s.meter.reset();
    if (output) {
        saved_.clear();
        outBytes_ = 0;
        outGaps_ = 0;
        outStatus_ = 1;
    } else {
        inputAt_ = 0;
        toneFrame_ = 0;
        toneOrFile_.clear();
        inBytes_ = 0;
        inGaps_ = 0;
        inStatus_ = 1;
    }
}

bool VorloNetworkPort::takeRest() {
    const uint64_t end = nowUs() + 1000000;
    uint8_t buffer[kBlock];
    for (uint64_t now = nowUs(); now < end; now = nowUs()) {
        pollfd p{output_.fd, POLLIN, 0};
        // Rounded up by a millisecond, so the last fraction of the wait does not become a zero
        // timeout that spins.
        if (poll(&p, 1, static_cast<int>((end - now) / 1000) + 1) != 1) {
            break;
        }
        const ssize_t n = recv(output_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // A connection error counts as the end too. Bytes read before a false return have gone
        // through took() and remain counted.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return true;
        }
        if (n > 0) {
            took(buffer, static_cast<size_t>(n));
        }
    }
    return false;
}

void VorloNetworkPort::took(const uint8_t* bytes, size_t n) {
    // The volume shapes only the meter reading; the samples are saved as they came. moved serves
    // the pacing and restarts with its clock, while total covers the whole connection.
    output_.meter.add(bytes, n, output_.volume / 127.0);
    if (!options_.saveOutput.empty()) {
        saved_.append(reinterpret_cast<const char*>(bytes), n);
    }
    output_.moved += n;
    output_.total += n;
    outBytes_ = static_cast<long>(output_.total);
}

void VorloNetworkPort::endOutput() {
    // Several paths lead here, and this test makes sure that one connection is written to the file
    // once.
    if (output_.fd < 0) {
        return;
    }
    closeFd(output_.fd);
    output_.paused = false;
    outStatus_ = 0;
    if (!options_.saveOutput.empty()) {
        if (const int error = orvant::writeFileAtomically(options_.saveOutput, wavFile(saved_));
            error != 0) {
            std::cerr << "tk30-virtual-amp: cannot write " << options_.saveOutput << ": "
                      << std::strerror(error) << std::endl;
        }
        saved_.clear();
        ++saves_;
    }
}

void VorloNetworkPort::endInput() {
    if (input_.fd < 0) {
        return;
    }
    closeFd(input_.fd);
    input_.paused = false;
    inStatus_ = 0;
    // Samples the host has not taken are dropped, so they cannot leak into the next take.
    toneOrFile_.clear();
}

void VorloNetworkPort::pumpOutput(uint64_t now) {
    Stream& s = output_;
    if (s.fd < 0 || s.paused) {
        return;
    }
    // The clock starts with the first sound, as a player's buffer would.
    uint64_t due = s.startUs == 0 ? kBlock : bytesDue(s, now);
    while (due > s.moved) {
        uint8_t buffer[kBlock];
        const size_t want = static_cast<size_t>(std::min<uint64_t>(due - s.moved, kBlock));
        const ssize_t n = recv(s.fd, buffer, want, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        // want is above 0 here, so a result of 0 can only mean the end of the stream.
        if (n <= 0) {
            endOutput(); // the host's file has ended, or it dropped the connection
            return;
        }
        took(buffer, static_cast<size_t>(n));
        // The first piece of sound starts the clock but is not counted in moved, so it stays as a
        // lead over the pace. A due of 0 ends the loop for this pass.
        if (s.startUs == 0) {
            s.startUs = now;
            s.moved = 0;
            due = 0;
        }
    }
    // With nothing arriving, 150 ms leaves 26,460 bytes due and is tolerated; 250 ms leaves
    // 44,100, above the 35,280 allowed, and counts as a gap. The clock then restarts, so the
    // missed bytes are not made up, and a silence that lasts counts again.
    if (s.startUs != 0 && due > s.moved + kGapBytes) {
        ++outGaps_;
        if (options_.verbose) {
            std::cout << "output ran dry after " << s.total << " bytes" << std::endl;
        }
        s.startUs = now;
        s.moved = 0;
    }
}

void VorloNetworkPort::pumpInput(uint64_t now) {
    Stream& s = input_;
    if (s.fd < 0 || s.paused) {
        return;
    }
    const uint64_t due = bytesDue(s, now);
    // A new block is made only when the last one has been sent in full, and holds 2,048 frames at
    // most. A volume change is therefore heard from the next block on.
    if (toneOrFile_.empty() && due > s.moved) {
        const size_t frames = static_cast<size_t>(std::min<uint64_t>(due - s.moved, kBlock) / 4);
        const double gain = s.volume / 127.0;
        if (options_.inputPcm) {
            const std::string& pcm = *options_.inputPcm;
            if (inputAt_ >= pcm.size()) {
                endInput(); // the end of the given file ends the take
                return;
            }
            toneOrFile_ = pcm.substr(inputAt_, frames * 4);
            inputAt_ += toneOrFile_.size();
            if (s.volume < 127) {
                for (size_t i = 0; i + 1 < toneOrFile_.size(); i += 2) {
                    // The bytes go through uint8_t because char may be signed: a low byte of 0x80
                    // would otherwise extend to 0xFFFFFF80 and wipe out the high byte. At volume
                    // 64 a sample of 10,000 becomes 5,039.
                    auto v = static_cast<int16_t>(static_cast<uint8_t>(toneOrFile_[i]) |
                                                  static_cast<uint8_t>(toneOrFile_[i + 1]) << 8);
                    v = static_cast<int16_t>(std::lround(v * gain));
                    toneOrFile_[i] = static_cast<char>(v & 0xFF);
                    toneOrFile_[i + 1] = static_cast<char>((v >> 8) & 0xFF);
                }
            }
        } else {
            toneOrFile_.resize(frames * 4);
            // toneFrame_ runs on from block to block, which keeps the sine free of jumps at the
            // seams. Both channels get the same sample, low byte first; with a gain of 0.5 and
            // full volume it peaks near 16,384.
            for (size_t f = 0; f < frames; ++f, ++toneFrame_) {
                const double x = std::sin(2 * std::numbers::pi * options_.toneHz *
                                          static_cast<double>(toneFrame_) / 44100.0);
                const auto v =
                    static_cast<int16_t>(std::lround(x * options_.toneGain * gain * 32767));
                for (size_t c = 0; c < 2; ++c) {
                    toneOrFile_[4 * f + 2 * c] = static_cast<char>(v & 0xFF);
                    toneOrFile_[4 * f + 2 * c + 1] = static_cast<char>((v >> 8) & 0xFF);
                }
            }
        }
    }
    while (!toneOrFile_.empty()) {
        const ssize_t n = ::send(s.fd, toneOrFile_.data(), toneOrFile_.size(), MSG_NOSIGNAL);
        // The host's buffer is full: the rest waits in toneOrFile_ for a later pass, and moved has
        // grown only by what was sent.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        if (n <= 0) {
            endInput(); // the host closed its end
            return;
        }
        s.meter.add(reinterpret_cast<const uint8_t*>(toneOrFile_.data()), static_cast<size_t>(n));
        toneOrFile_.erase(0, static_cast<size_t>(n));
        s.moved += static_cast<uint64_t>(n);
        s.total += static_cast<uint64_t>(n);
        inBytes_ = static_cast<long>(s.total);
    }
    // Restarting the clock forgets the bytes that fell due; the place in the given samples and the
    // phase of the tone stay where they are.
    if (due > s.moved + kDropBytes) {
        ++inGaps_;
        s.startUs = now;
        s.moved = 0;
    }
    // A host that closed its end while it had nothing to read shows only as a hang-up.
    pollfd p{s.fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLIN))) {
        char c;
        // End of stream shows as readable with a result of 0. A byte the host does send here is
        // read and ignored.
        const ssize_t r = recv(s.fd, &c, 1, MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
            endInput();
        }
    }
}

void VorloNetworkPort::sendStatus() {
    if (fault(VorloFault::NoKeepAlive)) {
        return;
    }
    // Positions are given in frames, hence total / 4: one second of sound, 176,400 bytes, reads as
    // 44,100.
    VorloStreamStatus out{static_cast<uint8_t>(outStatus_.load()), output_.volume,
                          output_.meter.db(0), output_.meter.db(1),
                          static_cast<uint32_t>(output_.total / 4)};
    VorloStreamStatus in{static_cast<uint8_t>(inStatus_.load()), input_.volume, input_.meter.db(0),
                         input_.meter.db(1), static_cast<uint32_t>(input_.total / 4)};
    // Reset after the levels are read, so each block reports the peaks since the one before it.
    output_.meter.reset();
    input_.meter.reset();
    queue(3, 0, vorloStatusBlock(out, in));
    ++statusBlocks_;
}

} // namespace tk30
