#pragma once

#include "core/Thread.h"
#include "net/SerialPort.h"
#include "net/Socket.h"
#include "net/TCPIPClientDelegate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvant {

// One byte connection of the tcpip module: TCP, or a serial line (the socket then stays
// unused). Its reader thread hands what arrives to the delegate until the peer closes, a read
// fails or wake() is called; then it calls the end handler and returns. Before each read it
// waits while the delegate's room is closed. The owner joins it.
//
// Threads: open and start on the owner's thread; send on any one thread at a time, never
// while the end handler runs (the client table's lock sees to that); wake and takeDelegate
// from any thread.
class TCPIPClient : public Socket, public Thread {
public:
    TCPIPClient();
    ~TCPIPClient() override;

    // "COM..." and "/dev/..." open a serial line at `port` baud (0: unchanged); anything else
    // must be dotted IPv4 text, connected with a 5 s limit.
    bool open(const std::string& address, int port);
    bool isSerial() const { return serial_.isOpen(); }

    // Runs the reader. `ended` is called on the reader thread after its last read.
    void start(std::unique_ptr<TCPIPClientDelegate> delegate, std::function<void()> ended);
    // Ends the reader soon; the descriptors stay open until closeConnection().
    void wake();
    // Every byte, or false when the connection failed or took nothing for stallMilliseconds.
    bool send(const std::uint8_t* data, std::size_t length, int stallMilliseconds);
    // Closes the socket or the serial line; for the end handler or after the reader ended.
    void closeConnection();
    // Detaches the delegate, so nothing more is reported; null when already detached.
    std::unique_ptr<TCPIPClientDelegate> takeDelegate();
    // Reports the end to the delegate, if it still has one.
    void reportClosed();
    bool ended() const { return ended_; }

    static constexpr std::size_t kBufferSize = 131072;
    static constexpr std::size_t kSerialReadSize = 4096;
    static constexpr int kConnectMilliseconds = 5000;

protected:
    void run() override;

private:
    SerialPort serial_;
    int wake_ = -1; // eventfd
    std::mutex delegateLock_;
    std::unique_ptr<TCPIPClientDelegate> delegate_;
    std::function<void()> endedHandler_;
    std::atomic<bool> ended_{false};
};

} // namespace orvant
