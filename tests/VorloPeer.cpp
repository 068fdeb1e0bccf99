/*
 * Plays the network device for a test on the loopback address: one thread answers discovery
 * datagrams by connecting back over TCP, the other accepts control links and records the messages
 * that come in. Both threads report under lock_ and then notify changed_, on which every wait
 * method sleeps with its own condition. Replies must be set before the datagram they should
 * answer. Tests write to the open link through send(), which shares the lock with the keep-alive
 * answer.
 */
#include "VorloPeer.h"

#include "TimeScale.h"

#include "net/Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant::test {

namespace {

// Already in network byte order, as sockaddr_in wants it.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

void putText(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size,
             const std::string& text) {
    // Longer text is cut to the field and shorter text leaves the rest as it was, so a full field
    // has no ending zero.
    for (std::size_t i = 0; i < size && i < text.size(); ++i)
        bytes[at + i] = static_cast<std::uint8_t>(text[i]);
}

} // namespace

VorloPeer::VorloPeer() {
    if (!control_.listen(0, kLoopback))
        throw std::runtime_error("vorlo peer: cannot listen");
    discovery_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = kLoopback;
    socklen_t size = sizeof local;
    // Port 0 lets the kernel pick a free one, and getsockname() then tells which.
    if (discovery_ < 0 || ::bind(discovery_, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
        ::getsockname(discovery_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        throw std::runtime_error("vorlo peer: cannot bind the discovery port");
    discoveryPort_ = ntohs(local.sin_port);
    // The threads start last, when both sockets are ready for them.
    controlThread_ = std::thread([this] { serveControl(); });
    discoveryThread_ = std::thread([this] { serveDiscovery(); });
}

VorloPeer::~VorloPeer() {
    // Set before the sockets are shut down, so that a thread woken by that finds the flag when it
    // tests its loop. The discovery socket has no such wake-up and is closed only after its thread
    // has been joined.
    stopping_ = true;
    ::shutdown(control_.socket(), SHUT_RDWR);
    closeLink();
    controlThread_.join();
    discoveryThread_.join();
    ::close(discovery_);
}

std::vector<std::uint8_t> VorloPeer::reply(const std::string& uidText, std::uint32_t serial,
                                           std::uint8_t caps, const std::string& name) const {
    std::vector<std::uint8_t> bytes(84, 0);
    putText(bytes, 0, 6, "VLDPv1");
    // High byte first: port 50000 is 0xC350 and is stored as C3, 50. The serial below follows the
    // same order, so 0x01020304 becomes 01, 02, 03, 04.
    bytes[6] = static_cast<std::uint8_t>(controlPort() >> 8);
    bytes[7] = static_cast<std::uint8_t>(controlPort());
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<std::uint8_t>(serial >> (24 - 8 * i));
    bytes[12] = caps;
    bytes[13] = 2;
    bytes[14] = 3;
    putText(bytes, 20, 16, "Tarvik");
    putText(bytes, 36, 8, uidText);
    putText(bytes, 44, 8, "1.0.0");
    putText(bytes, 52, 16, name);
    return bytes;
}

void VorloPeer::setReplies(std::vector<std::vector<std::uint8_t>> replies) {
    std::lock_guard guard(lock_);
    replies_ = std::move(replies);
}

void VorloPeer::serveDiscovery() {
    while (!stopping_) {
        pollfd p{discovery_, POLLIN, 0};
        // The short time-out is what lets this thread notice stopping_ while no datagram comes.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        std::uint8_t datagram[64];
        ssize_t n = ::recv(discovery_, datagram, sizeof datagram, 0);
        // Six bytes of tag and two of port. The buffer is larger than that, so a longer datagram
        // shows its real size and is ignored.
        if (n != 8 || std::string(datagram, datagram + 6) != "VLDPv1")
            continue;
        // High byte first: 1F, 90 is port 8080.
        std::uint16_t port = static_cast<std::uint16_t>((datagram[6] << 8) | datagram[7]);
        listenerPort_ = port;
        {
            std::lock_guard guard(lock_);
            ++datagrams_;
        }
        changed_.notify_all();
        std::vector<std::vector<std::uint8_t>> replies;
        {
            std::lock_guard guard(lock_);
            // Works on a copy, so the lock is free during the slow connections; setReplies()
            // called meanwhile counts from the next datagram.
            replies = replies_;
        }
        for (const auto& bytes : replies) {
            Socket back;
            // A reply that cannot connect is skipped and not counted in repliesDone_.
            if (!back.timedConnect(kLoopback, port,
                                   static_cast<int>(scaled(std::chrono::seconds(2)).count())))
                continue;
            back.sendAll(bytes.data(), bytes.size());
            // Then waits for the host to close, so the next reply comes after it was handled.
            ::shutdown(back.socket(), SHUT_WR);
            pollfd p{back.socket(), POLLIN, 0};
            std::uint8_t rest[16];
            const int wait = static_cast<int>(scaled(std::chrono::seconds(10)).count());
            // Ends when the host closes, on an error, or after a full wait with no data; the reply
            // counts as done in each case.
            while (::poll(&p, 1, wait) == 1 && ::recv(back.socket(), rest, sizeof rest, 0) > 0) {
            }
            {
                std::lock_guard guard(lock_);
                ++repliesDone_;
            }
            changed_.notify_all();
        }
    }
}

bool VorloPeer::waitDatagrams(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    // Compares with the running total, not with datagrams since this call.
    return changed_.wait_for(lock, scaled(limit), [&] { return datagrams_ >= count; });
}

bool VorloPeer::waitRepliesDone(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, scaled(limit), [&] { return repliesDone_ >= count; });
}

void VorloPeer::serveControl() {
    while (!stopping_) {
        // Links are served one at a time: the next is accepted after the current one has ended.
        int fd = control_.accept();
        if (fd < 0)
            return;
        {
            std::lock_guard guard(lock_);
            link_ = fd;
            linkOpen_ = true;
        }
        ++links_;
        changed_.notify_all();
        Socket link(fd);
        for (;;) {
            std::uint8_t header[4];
            if (link.receiveExact(header, 4) != 4)
                break;
            VorloPeerMessage message{header[0], header[1], {}};
            // The length is high byte first: 01, 02 means 258 bytes of payload.
            message.payload.resize((std::size_t{header[2]} << 8) | header[3]);
            if (!message.payload.empty() &&
                link.receiveExact(message.payload.data(), message.payload.size()) !=
                    static_cast<ssize_t>(message.payload.size()))
                break;
            // Worked out before the message is moved into the list.
            bool ping = message.type == 0 && message.index == 0;
            {
                std::lock_guard guard(lock_);
                messages_.push_back(std::move(message));
            }
            changed_.notify_all();
            if (ping && answerKeepAlive_) {
                std::uint8_t pong[4] = {0, 0, 0, 0};
                // Under the same lock as send(), so the answer cannot land in the middle of a
                // message that goes out in pieces.
                std::lock_guard guard(lock_);
                ::send(fd, pong, 4, MSG_NOSIGNAL);
            }
        }
        {
            std::lock_guard guard(lock_);
            // Cleared while `link` is still in scope, so send() and closeLink() stop using the
            // descriptor first.
            link_ = -1;
            linkOpen_ = false;
        }
        changed_.notify_all();
    }
}

bool VorloPeer::waitFor(const std::function<bool(const std::vector<VorloPeerMessage>&)>& done,
                        std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    // `done` runs with the lock held and should look only at the list it is given, since
    // messages() and send() take that lock themselves.
    return changed_.wait_for(lock, scaled(limit), [&] { return done(messages_); });
}

bool VorloPeer::waitLinks(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    // The link must also be open now: one that came and went does not satisfy the wait.
    return changed_.wait_for(lock, scaled(limit), [&] { return links_ >= count && linkOpen_; });
}

bool VorloPeer::waitLinkEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    // Holds at once when no link is open, so a test should first wait for the link to come up.
    return changed_.wait_for(lock, scaled(limit), [&] { return !linkOpen_; });
}

std::vector<VorloPeerMessage> VorloPeer::messages() {
    std::lock_guard guard(lock_);
    return messages_;
}

void VorloPeer::clearMessages() {
    std::lock_guard guard(lock_);
    messages_.clear();
}

bool VorloPeer::send(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard guard(lock_);
    if (link_ < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed link into
        // an error return instead of a SIGPIPE that would end the test program.
        ssize_t n = ::send(link_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool VorloPeer::sendMessage(std::uint8_t type, std::uint8_t index,
                            const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes(4 + payload.size());
    bytes[0] = type;
    bytes[1] = index;
    // Two bytes of length, high first: 300 bytes is 0x012C, stored as 01, 2C. The payload must not
    // exceed 65535 bytes.
    bytes[2] = static_cast<std::uint8_t>(payload.size() >> 8);
    bytes[3] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), bytes.begin() + 4);
    return send(bytes);
}

void VorloPeer::closeLink() {
    std::lock_guard guard(lock_);
    // Only shuts the link down: the control thread is still reading from it, sees the end and then
    // clears link_ itself.
    if (link_ >= 0)
        ::shutdown(link_, SHUT_RDWR);
}

} // namespace orvant::test
