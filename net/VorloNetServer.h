#pragma once

#include "core/Thread.h"
#include "net/VorloLinkStream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace orvant {

class ServerSocket;
class Socket;
class VorloConnection;

// The data side of one network audio stream: a listener on a port of its own, and at most one
// data connection, served on the accept thread by the derived stream's pump().
//
// Threads: startListening, stopListening, dropConnection and the commands come on the render
// thread (the one that connects the link); run(), reset(), ended() and pump() on the accept
// thread, which this object owns and joins in stopListening(). dropConnection() may also come
// from inside pump() (the player ending its file); then it does not wait.
class VorloNetServer : public VorloLinkStream, protected Thread {
public:
    explicit VorloNetServer(VorloConnection& connection);
    ~VorloNetServer() override;

    // Listens on an ephemeral port and starts the accept thread. Only connections from the
    // address of the connection's device are served. Without a listener (it could not be
    // opened) the stream stays silent.
    void startListening() override;
    // Drops any data connection, closes the listener and joins the accept thread.
    void stopListening() override;
    // Clears active and ends the data connection, waiting for it unless called from pump().
    void dropConnection();
    // From pump(): as dropConnection(), but the connection counts as ended only once the peer
    // lets go of it (it may still be reading what was sent).
    void finishConnection();
    // A connection finished by finishConnection() that the peer still holds.
    bool holdsFinishedConnection();

    // The listener's port, 0 when not listening.
    std::uint16_t listenPort() const;
    // A data connection is served while the stream is active.
    bool serving() const { return connected_.load() && active_.load(); }
    // A finished connection whose peer still plays what it was sent.
    bool draining() const { return draining_.load(); }

protected:
    // Where the amplifier's status block keeps what the streams answer.
    static constexpr std::size_t kOutputStatus = 0, kOutputVolume = 1, kOutputPosition = 4;
    static constexpr std::size_t kInputStatus = 16, kInputVolume = 17, kInputPosition = 20;

    // A data connection begins.
    virtual void reset() = 0;
    // A data connection ended while active.
    virtual void ended() = 0;
    // Moves one block; false ends the connection.
    virtual bool pump(Socket& socket) = 0;
    // The peer let go of a connection finished by finishConnection(): it has taken all of it.
    virtual void peerDone() {}

    // Sends control message type 4 with this index and up to two payload bytes.
    void sendCommand(std::uint8_t index, const std::uint8_t* payload = nullptr,
                     std::size_t length = 0);
    // Sends the start command with the listener's port, big-endian, after setting active.
    void startWithPort(std::uint8_t index);

    VorloConnection& connection() const { return connection_; }
    // The big-endian frame count at offset in the status block.
    std::uint32_t statusFrames(std::size_t offset) const;
    // Of a channel the stream has (0 or 1), else 0.
    float peakOf(int channel, int leftHold);
    std::atomic<bool>& active() { return active_; }
    // True when the caller is the accept thread.
    bool onServerThread() const { return serverThread_.load() == std::this_thread::get_id(); }
    // Under the data lock: when no data connection is served or queued, clears active and
    // answers true, so a connection that arrives later ends at once.
    bool deactivateUnlessConnected();

    void run() override;

private:
    // Reads and drops until the peer closes, an error, or a shutdown of this end.
    void awaitPeerEnd(Socket& socket);
    static int acceptLocked(int listener);
    // A connection waits in the listener's queue (data lock held).
    bool pendingLocked() const;

    VorloConnection& connection_;

    mutable std::mutex listenerLock_;
    std::unique_ptr<ServerSocket> listener_;
    std::uint32_t peerAddress_ = 0; // written before the accept thread starts

    std::mutex dataLock_;
    std::condition_variable noConnectionChanged_;
    bool noConnection_ = true; // the no-connection event, under dataLock_
    Socket* dataSocket_ = nullptr;
    int listenerFd_ = -1; // under dataLock_, for pendingLocked()
    std::atomic<bool> stopping_{false};

    std::atomic<bool> active_{false};
    std::atomic<bool> connected_{false};
    // The served connection was dropped: its end is no end of the stream, and a start() that
    // came since belongs to the next connection.
    std::atomic<bool> dropped_{false};
    // Under dataLock_: the served connection was finished and waits for the peer's end.
    bool finished_ = false;
    std::atomic<bool> draining_{false};
    std::atomic<std::thread::id> serverThread_{};
};

} // namespace orvant
