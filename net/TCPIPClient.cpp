/*
 * Runs one byte connection, TCP or serial, with a reader thread that can be woken at any moment.
 * open() picks the kind, start() stores the delegate and the end handler before the thread runs,
 * and run() then passes on what it reads. The reader waits on the eventfd wake_ together with its
 * input, so wake() ends it without closing a descriptor in use. delegateLock_ covers the reports
 * and the detaching of the delegate.
 */
#include "net/TCPIPClient.h"

#include "core/EventRoom.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orvant {

TCPIPClient::TCPIPClient() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TCPIPClient::~TCPIPClient() {
    // The reader must be gone before the descriptors close, as it may be waiting on them; waking
    // it first lets join() return.
    wake();
    join();
    closeConnection();
    if (wake_ >= 0)
        ::close(wake_);
}

bool TCPIPClient::open(const std::string& address, int port) {
    if (wake_ < 0)
        return false;
    if (SerialPort::isSerialAddress(address)) {
        auto path = SerialPort::devicePath(address);
        // For a serial line, port is the baud rate, so the TCP limit of 65535 does not apply:
        // 115200 is passed on.
        return path && port >= 0 && serial_.open(*path, static_cast<unsigned>(port));
    }
    auto parsed = Socket::parseAddress(address);
    if (!parsed || port < 0 || port > 65535)
        return false;
    return timedConnect(*parsed, static_cast<std::uint16_t>(port), kConnectMilliseconds);
}

void TCPIPClient::start(std::unique_ptr<TCPIPClientDelegate> delegate,
                        std::function<void()> ended) {
    delegate_ = std::move(delegate);
    endedHandler_ = std::move(ended);
    startThread();
}

void TCPIPClient::wake() {
    if (wake_ >= 0) {
        std::uint64_t one = 1;
        // The result can be ignored: a non-blocking write finds no room only when the counter is
        // nearly full, and then the eventfd is readable already.
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

bool TCPIPClient::send(const std::uint8_t* data, std::size_t length, int stallMilliseconds) {
    if (length == 0)
        return true;
    if (serial_.isOpen())
        return serial_.write(data, length, stallMilliseconds) == static_cast<ssize_t>(length);
    if (socket() < 0)
        return false;
    return sendAll(data, length, stallMilliseconds) == static_cast<ssize_t>(length);
}

void TCPIPClient::closeConnection() {
    serial_.close();
    // The Socket constructor creates a descriptor even when a serial line is used, so both are
    // closed.
    Socket::close();
}

std::unique_ptr<TCPIPClientDelegate> TCPIPClient::takeDelegate() {
    // Reports are made under this lock too, so once this returns none is under way and none
    // follows.
    std::lock_guard guard(delegateLock_);
    return std::move(delegate_);
}

void TCPIPClient::reportClosed() {
    std::lock_guard guard(delegateLock_);
    if (delegate_)
        delegate_->closed();
}

void TCPIPClient::run() {
    std::vector<std::uint8_t> buffer(kBufferSize);
    // While the page is behind, nothing more is read: TCP's flow control holds the peer back
    // (a serial line its own buffers), nothing is lost, and wake() still ends the wait.
    const EventRoom* room = nullptr;
    {
        std::lock_guard guard(delegateLock_);
        if (delegate_)
            room = delegate_->room();
    }
    for (;;) {
        if (room && room->wait(wake_, POLLIN) != EventRoom::Wait::Room)
            break;
        ssize_t n;
        if (serial_.isOpen()) {
            n = serial_.read(buffer.data(), kSerialReadSize, wake_);
        } else {
            pollfd p[2] = {{socket(), POLLIN, 0}, {wake_, POLLIN, 0}};
            int ready = ::poll(p, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // The wake event is looked at before the data, so bytes that arrived along with it
            // stay unread.
            if (ready < 0 || (p[1].revents & POLLIN))
                break;
            // Readiness can turn out to be false; without MSG_DONTWAIT the reader could then block
            // here, where wake() cannot reach it.
            n = ::recv(socket(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        if (n <= 0)
            break;
        std::lock_guard guard(delegateLock_);
        if (delegate_)
            delegate_->read(buffer.data(), static_cast<std::size_t>(n));
    }
    if (endedHandler_)
        endedHandler_();
    // Set last, because the table destroys a client once it sees this, and the end handler must
    // have returned by then.
    ended_ = true;
}

} // namespace orvant
