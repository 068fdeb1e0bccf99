#pragma once

#include "core/Thread.h"
#include "core/ThreadOwner.h"
#include "net/PingedLink.h"
#include "net/Socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvant {

class EventRoom;
class KeepAlive;

// The control link to one amplifier: a TCP connection carrying framed messages (type, index,
// big-endian length below 32,768, payload) both ways. The link thread connects with the
// connect time-out, then reads messages until the link ends; a KeepAlive pings once a second.
//
// Threads: openLink and closeLink on the owner's thread (the render thread); sendMessage from
// any thread, under the link lock, which guards the socket and is never held while waiting for
// another thread. connected, connectFailed and closed run on the link thread, and are not called
// for a link that closeLink ended.
class VorloNetClient : public Thread, private PingedLink {
public:
    VorloNetClient();
    ~VorloNetClient() override;

    // One whole control message, under the link lock. Answers the bytes sent, 0 while no link
    // is connected, -1 when the send failed or made no progress for kSendStallMilliseconds; a
    // failed send also ends the link, since the peer cannot find the next header any more.
    int sendMessage(const std::uint8_t* bytes, std::size_t length);
    // The same with the header built here: `length` bytes of payload (below 32,768).
    int sendControl(std::uint8_t type, std::uint8_t index, const std::uint8_t* payload = nullptr,
                    std::size_t length = 0);

    bool isActive() const { return active_; }
    bool isConnected() const { return connected_; }
    int connectTimeout() const { return connectTimeout_; }
    void setConnectTimeout(int seconds) { connectTimeout_ = seconds; }
    int keepAliveCount() const { return keepAliveCount_; }
    void setKeepAliveCount(int count) { keepAliveCount_ = count; }

    static constexpr std::size_t kHeaderSize = 4;
    static constexpr std::size_t kMaxPayload = 32767;
    static constexpr int kSendStallMilliseconds = 2000;
    // While held back, how often the link looks whether the peer is still sending.
    static constexpr int kHeldCheckMilliseconds = 250;

protected:
    // Starts a link; an address that is not dotted IPv4 text fails on the link thread like an
    // unreachable one.
    void openLink(const std::string& address, int port);
    // Ends the link silently and waits for the link thread.
    void closeLink();

    virtual void connected() {}
    virtual void connectFailed() {}
    virtual void linkError() {}
    virtual void closed() {}
    // Reads and handles one whole message; false ends the link.
    virtual bool receiveMessage(Socket& socket) = 0;
    // Where what the messages bring is queued; while it has no room the next message is left
    // unread. Null: never held back.
    virtual const EventRoom* room() const { return nullptr; }

    void run() override;

private:
    // What the keep-alive watch sees of the link.
    bool linkUp() const override { return connected_; }
    int pingLimit() const override { return keepAliveCount_; }
    void ping() override;
    void dropLink() override;
    // Wakes the link thread out of its connect or read; the descriptor stays open until the
    // link thread closes it, so no other thread can be handed the same number meanwhile.
    void shutdownLinkLocked();
    // Holds the link thread while room() is closed; false at once when the link was shut down
    // or failed meanwhile.
    bool waitForRoom(Socket& socket, KeepAlive& keepAlive);

    std::mutex linkLock_;
    std::unique_ptr<Socket> socket_;
    std::atomic<bool> active_{false};
    std::atomic<bool> connected_{false};
    std::uint32_t address_ = 0;
    std::uint16_t port_ = 0;
    bool addressValid_ = false;
    std::atomic<int> connectTimeout_{5};
    std::atomic<int> keepAliveCount_{3};
    std::atomic<KeepAlive*> keepAlive_{nullptr};
    [[no_unique_address]] ThreadOwner renderThread_;
};

} // namespace orvant
