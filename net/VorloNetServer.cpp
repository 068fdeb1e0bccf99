#include "net/VorloNetServer.h"

#include "net/ServerSocket.h"
#include "net/Socket.h"
#include "net/VorloConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace orvant {

namespace {
constexpr std::uint8_t kAudioCommand = 4;
} // namespace

VorloNetServer::VorloNetServer(VorloConnection& connection) : connection_(connection) {}

VorloNetServer::~VorloNetServer() {
    // The streams stop first, while their pump() still exists; this is only the last guard.
    stopListening();
}

void VorloNetServer::startListening() {
    std::lock_guard<std::mutex> hold(listenerLock_);
    if (listener_)
        return;
    const auto& device = connection_.device();
    const std::uint32_t peerAddress =
        device ? Socket::parseAddress(device->address).value_or(0) : 0;
    auto listener = std::make_unique<ServerSocket>();
    if (!listener->listen(0))
        return;
    // Non-blocking, so the accept thread takes a connection only once poll() saw it queued.
    const int flags = ::fcntl(listener->socket(), F_GETFL);
    if (flags < 0 || ::fcntl(listener->socket(), F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    listener_ = std::move(listener);
    peerAddress_ = peerAddress;
    stopping_ = false;
    {
        std::lock_guard<std::mutex> data(dataLock_);
        listenerFd_ = listener_->socket();
    }
    startThread();
}

void VorloNetServer::stopListening() {
    dropConnection();
    std::lock_guard<std::mutex> hold(listenerLock_);
    if (!listener_)
        return;
    // Shut down rather than close, so the accept thread wakes on a descriptor that is still
    // its own; it is closed once that thread has ended.
    stopping_ = true;
    ::shutdown(listener_->socket(), SHUT_RDWR);
    join();
    {
        std::lock_guard<std::mutex> data(dataLock_);
        listenerFd_ = -1;
    }
    listener_.reset();
}

void VorloNetServer::dropConnection() {
    active_ = false;
    std::unique_lock<std::mutex> hold(dataLock_);
    if (onServerThread()) {
        // Only this end is shut: what was sent still reaches the peer before the end.
        if (dataSocket_) {
            dropped_ = true;
            ::shutdown(dataSocket_->socket(), SHUT_WR);
        }
        return;
    }
    if (dataSocket_) {
        dropped_ = true;
        ::shutdown(dataSocket_->socket(), SHUT_RDWR);
    }
    while (!noConnection_) {
        if (dataSocket_)
            ::shutdown(dataSocket_->socket(), SHUT_RDWR);
        noConnectionChanged_.wait_for(hold, std::chrono::milliseconds(100));
    }
}

void VorloNetServer::finishConnection() {
    {
        std::lock_guard<std::mutex> hold(dataLock_);
        finished_ = dataSocket_ != nullptr;
    }
    dropConnection();
}

bool VorloNetServer::holdsFinishedConnection() {
    std::lock_guard<std::mutex> hold(dataLock_);
    return dataSocket_ && finished_;
}

void VorloNetServer::awaitPeerEnd(Socket& socket) {
    std::uint8_t scratch[4096];
    while (!stopping_.load()) {
        pollfd p{socket.socket(), POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(socket.socket(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

bool VorloNetServer::deactivateUnlessConnected() {
    std::lock_guard<std::mutex> hold(dataLock_);
    if (dataSocket_ || pendingLocked())
        return false;
    active_ = false;
    return true;
}

std::uint16_t VorloNetServer::listenPort() const {
    std::lock_guard<std::mutex> hold(listenerLock_);
    return listener_ ? listener_->port() : 0;
}

void VorloNetServer::sendCommand(std::uint8_t index, const std::uint8_t* payload,
                                 std::size_t length) {
    connection_.sendControl(kAudioCommand, index, payload, length);
}

std::uint32_t VorloNetServer::statusFrames(std::size_t offset) const {
    std::uint32_t frames = 0;
    for (std::size_t i = 0; i < 4; ++i)
        frames = frames << 8 | connection_.statusByte(offset + i);
    return frames;
}

float VorloNetServer::peakOf(int channel, int leftHold) {
    // Also a negative channel: it must never pick another hold.
    if (channel < 0 || channel > 1)
        return 0.0f;
    return connection_.peakPower(static_cast<VorloConnection::Hold>(leftHold + channel));
}

void VorloNetServer::startWithPort(std::uint8_t index) {
    active_ = true;
    const std::uint16_t port = listenPort();
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port >> 8),
                                   static_cast<std::uint8_t>(port & 0xFF)};
    sendCommand(index, bytes, 2);
}

int VorloNetServer::acceptLocked(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool VorloNetServer::pendingLocked() const {
    if (listenerFd_ < 0)
        return false;
    pollfd p{listenerFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void VorloNetServer::run() {
    serverThread_ = std::this_thread::get_id();
    const int listener = listenerFd_;
    while (!stopping_.load()) {
        pollfd p{listener, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        std::unique_lock<std::mutex> hold(dataLock_);
        // Taken off the queue under the data lock, so close(false) never sees a connection
        // that is neither queued nor served.
        const int fd = acceptLocked(listener);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            break;
        }
        Socket socket(fd);
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        // Only the amplifier on the link may take or give its audio.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
            peer.sin_family != AF_INET || peer.sin_addr.s_addr != peerAddress_)
            continue;
        dataSocket_ = &socket;
        noConnection_ = false;
        dropped_ = false;
        hold.unlock();

        connected_ = true;
        reset();
        while (active_.load() && !dropped_.load() && pump(socket)) {
        }
        connected_ = false;
        if (!dropped_.load() && active_.exchange(false))
            ended();
        hold.lock();
        if (finished_) {
            // dropConnection() from another thread still finds the socket and wakes this.
            draining_ = true;
            hold.unlock();
            awaitPeerEnd(socket);
            draining_ = false;
            // Also when the link went meanwhile: either way nothing more of it will sound.
            peerDone();
            hold.lock();
            finished_ = false;
        }
        dataSocket_ = nullptr;
        noConnection_ = true;
        hold.unlock();
        noConnectionChanged_.notify_all();
    }
    serverThread_ = std::thread::id();
}

} // namespace orvant
