#include "net/VorloNetClient.h"

#include "core/EventRoom.h"
#include "net/KeepAlive.h"

#include <algorithm>
#include <climits>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>

namespace orvant {

VorloNetClient::VorloNetClient() = default;

VorloNetClient::~VorloNetClient() {
    closeLink();
}

void VorloNetClient::openLink(const std::string& address, int port) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    std::lock_guard guard(linkLock_);
    socket_ = std::make_unique<Socket>();
    if (socket_->socket() < 0) {
        socket_.reset();
        connectFailed();
        return;
    }
    active_ = true;
    auto parsed = Socket::parseAddress(address);
    addressValid_ = parsed.has_value() && port > 0 && port <= 65535;
    address_ = parsed.value_or(0);
    port_ = addressValid_ ? static_cast<std::uint16_t>(port) : 0;
    startThread();
}

void VorloNetClient::closeLink() {
    ORVANT_REQUIRE_OWNER(renderThread_);
    {
        std::lock_guard guard(linkLock_);
        active_ = false;
        shutdownLinkLocked();
    }
    join();
    std::lock_guard guard(linkLock_);
    socket_.reset();
}

void VorloNetClient::ping() {
    static constexpr std::uint8_t bytes[4] = {0, 0, 0, 0};
    sendMessage(bytes, sizeof bytes);
}

void VorloNetClient::dropLink() {
    std::lock_guard guard(linkLock_);
    shutdownLinkLocked();
}

void VorloNetClient::shutdownLinkLocked() {
    if (socket_ && socket_->socket() >= 0)
        ::shutdown(socket_->socket(), SHUT_RDWR);
}

bool VorloNetClient::waitForRoom(Socket& socket, KeepAlive& keepAlive) {
    const EventRoom* room = this->room();
    if (!room)
        return true;
    // Hang-up and error only: data waiting in the socket is what is being held back, and a
    // peer that has finished sending is still read to its end once there is room. A local
    // shutdown (closeLink, the keep-alive, a failed send) shows as hang-up.
    for (;;) {
        switch (room->wait(socket.socket(), 0, kHeldCheckMilliseconds)) {
        case EventRoom::Wait::Room:
            return true;
        case EventRoom::Wait::Stopped:
            return false;
        case EventRoom::Wait::TimedOut:
            break;
        }
        // The peer's bytes waiting unread show that it is alive, so the keep-alive must not
        // count the pings it answered as missed.
        int unread = 0;
        if (::ioctl(socket.socket(), FIONREAD, &unread) == 0 && unread > 0)
            keepAlive.messageReceived();
    }
}

int VorloNetClient::sendMessage(const std::uint8_t* bytes, std::size_t length) {
    std::lock_guard guard(linkLock_);
    if (!connected_ || !socket_ || socket_->socket() < 0)
        return 0;
    ssize_t sent = socket_->sendAll(bytes, length, kSendStallMilliseconds);
    if (sent != static_cast<ssize_t>(length)) {
        shutdownLinkLocked();
        return -1;
    }
    return static_cast<int>(sent);
}

int VorloNetClient::sendControl(std::uint8_t type, std::uint8_t index, const std::uint8_t* payload,
                                std::size_t length) {
    if (length > kMaxPayload)
        return -1;
    std::vector<std::uint8_t> message(kHeaderSize + length);
    message[0] = type;
    message[1] = index;
    message[2] = static_cast<std::uint8_t>(length >> 8);
    message[3] = static_cast<std::uint8_t>(length);
    if (length)
        std::copy(payload, payload + length, message.begin() + kHeaderSize);
    return sendMessage(message.data(), message.size());
}

void VorloNetClient::run() {
    // The socket stays until closeLink has joined this thread.
    Socket& socket = *socket_;
    long long milliseconds = std::clamp<long long>(connectTimeout_, 0, INT_MAX / 1000) * 1000;
    bool ok = addressValid_ && socket.timedConnect(address_, port_, static_cast<int>(milliseconds));
    if (!ok) {
        std::lock_guard guard(linkLock_);
        socket.close();
        if (active_.exchange(false))
            connectFailed();
        return;
    }
    {
        // Under the lock, so a closeLink that came first keeps "connected" from being told.
        std::lock_guard guard(linkLock_);
        if (active_) {
            connected_ = true;
            connected();
        }
    }
    KeepAlive keepAlive(*this);
    if (connected_)
        keepAlive.start();
    while (active_ && connected_) {
        if (!waitForRoom(socket, keepAlive) || !receiveMessage(socket))
            break;
        keepAlive.messageReceived();
    }
    keepAlive.stop();
    {
        std::lock_guard guard(linkLock_);
        socket.close();
        connected_ = false;
        if (active_.exchange(false))
            closed();
    }
    keepAlive.join();
}

} // namespace orvant
