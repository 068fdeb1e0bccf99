/*
 * Asks amplifiers to call back and collects their answers. discover() opens a listener, starts the
 * accept loop in run() and only then sends datagrams, because they carry the listener's port. The
 * loop gives each accepted connection to a Reply, whose own thread reads it and passes the parsed
 * device to add(), which stores it and tells the delegate. The listener, the device list and the
 * replies have separate locks; the destructor ends the accept thread first, so that no new reply
 * can appear while it joins the rest.
 */
#include "net/VorloDiscovery.h"

#include "net/VorloDiscoveryDelegate.h"
#include "net/VorloDiscoveryTargets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant {

// Reads one 84-byte reply with a time limit for the whole of it.
class VorloDiscovery::Reply : public Thread {
public:
    Reply(VorloDiscovery& owner, int fd) : owner_(owner), fd_(fd) {}
    ~Reply() override {
        // Joined first, as run() still uses the members; closing afterwards covers a descriptor
        // run() never got to.
        join();
        closeSocket();
    }

    void start() { startThread(); }
    bool finished() const { return finished_; }
    // Ends a read in progress; the descriptor stays open until the reply closes it.
    void wake() {
        // The lock keeps closeSocket() from closing the descriptor between the test and the
        // shutdown, when its number could already belong to another socket.
        std::lock_guard guard(lock_);
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
    }

protected:
    void run() override {
        std::uint8_t reply[VorloDevice::kReplySize];
        if (readReply(reply)) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            std::uint32_t address = 0;
            if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
                peer.sin_family == AF_INET)
                address = peer.sin_addr.s_addr;
            if (auto device = VorloDevice::fromReply(reply, address))
                owner_.add(*device);
        }
        closeSocket();
        --owner_.running_;
        // Set last, after the delegate has returned, so that reapReplies(false) joins a thread
        // with nothing left to do and hardly delays the accept loop.
        finished_ = true;
    }

private:
    bool readReply(std::uint8_t* reply) {
        using Clock = std::chrono::steady_clock;
        // One deadline for all rounds: a peer that sends a byte every second is still cut off
        // after 5000 ms.
        auto deadline = Clock::now() + std::chrono::milliseconds(kReplyMilliseconds);
        std::size_t done = 0;
        while (done < VorloDevice::kReplySize) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            // TCP may deliver the reply in pieces, say 60 bytes and then 24. MSG_DONTWAIT keeps a
            // false wake-up from blocking past the deadline, and 0 means the peer closed early.
            ssize_t n = ::recv(fd_, reply + done, VorloDevice::kReplySize - done, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    void closeSocket() {
        std::lock_guard guard(lock_);
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    VorloDiscovery& owner_;
    std::mutex lock_;
    int fd_;
    std::atomic<bool> finished_{false};
};

VorloDiscovery::VorloDiscovery() = default;

VorloDiscovery::~VorloDiscovery() {
    stopListening();
    reapReplies(true);
}

void VorloDiscovery::discover() {
    stopListening();
    {
        std::lock_guard guard(listLock_);
        devices_.clear();
    }
    startListening();
    std::uint16_t port;
    {
        std::lock_guard guard(listenerLock_);
        if (!listener_)
            return;
        port = listener_->port();
    }
    sendDatagrams(port);
}

std::vector<VorloDevice> VorloDiscovery::devices() const {
    std::lock_guard guard(listLock_);
    return devices_;
}

void VorloDiscovery::startListening() {
    std::lock_guard guard(listenerLock_);
    auto listener = std::make_unique<ServerSocket>();
    if (!listener->listen(0))
        return;
    // Stored only once it listens and before the thread starts, as run() dereferences listener_ at
    // once.
    listener_ = std::move(listener);
    startThread();
}

void VorloDiscovery::stopListening() {
    std::lock_guard guard(listenerLock_);
    if (!listener_)
        return;
    // Wakes accept() without closing the descriptor under it.
    ::shutdown(listener_->socket(), SHUT_RDWR);
    // run() holds a reference to the listener, so it must end before the reset. Waiting with
    // listenerLock_ held cannot deadlock on that lock, because run() does not take it.
    join();
    listener_.reset();
}

void VorloDiscovery::sendDatagrams(std::uint16_t listenerPort) {
    auto datagram = vorloDiscoveryDatagram(listenerPort);
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int yes = 1;
    // Without this option the system refuses to send to a broadcast address.
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0) {
        ::close(fd);
        return;
    }
    auto sendTo = [&](std::uint32_t address, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = address;
        ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    if (const char* setting = std::getenv(kTargetsSetting)) {
        // Only where the setting says, never a broadcast besides.
        for (const auto& target : parseVorloDiscoveryTargets(setting))
            sendTo(target.address, target.port);
    } else if (ifaddrs* interfaces = nullptr; ::getifaddrs(&interfaces) == 0) {
        for (ifaddrs* i = interfaces; i; i = i->ifa_next) {
            // Interfaces without broadcast, such as point-to-point ones, may keep a peer address
            // in the same field, hence the flag test.
            if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr &&
                i->ifa_broadaddr->sa_family == AF_INET)
                sendTo(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr,
                       kVorloDiscoveryPort);
        }
        ::freeifaddrs(interfaces);
    } else {
        sendTo(htonl(INADDR_BROADCAST), kVorloDiscoveryPort);
    }
    ::close(fd);
}

void VorloDiscovery::run() {
    ServerSocket& listener = *listener_;
    for (;;) {
        int fd = listener.accept();
        if (fd < 0) {
            if (errno == ECONNABORTED)
                continue;
            break;
        }
        reapReplies(false);
        // Only this thread raises running_, so the limit cannot be passed between the test and the
        // increment.
        if (running_ >= kMaxReplies) {
            ::close(fd);
            continue;
        }
        auto reply = std::make_unique<Reply>(*this, fd);
        // Counted before the start: a reply that ended sooner would take the count below zero.
        ++running_;
        reply->start();
        std::lock_guard guard(repliesLock_);
        replies_.push_back(std::move(reply));
    }
}

void VorloDiscovery::add(const VorloDevice& device) {
    {
        std::lock_guard guard(listLock_);
        // An amplifier reached through two interfaces may answer twice; the first answer stays and
        // the second is not reported.
        for (const auto& known : devices_)
            if (known.uid == device.uid)
                return;
        devices_.push_back(device);
    }
    // Called without listLock_, so the delegate may call devices().
    if (delegate_)
        delegate_->found(device);
}

void VorloDiscovery::reapReplies(bool all) {
    std::list<std::unique_ptr<Reply>> ended;
    {
        std::lock_guard guard(repliesLock_);
        for (auto it = replies_.begin(); it != replies_.end();) {
            if (all)
                (*it)->wake();
            if (all || (*it)->finished()) {
                ended.push_back(std::move(*it));
                it = replies_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock, as a reply's own end takes no lock of the list.
    ended.clear();
}

} // namespace orvant
