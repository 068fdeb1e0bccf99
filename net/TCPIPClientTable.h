#pragma once

#include "core/ThreadOwner.h"
#include "net/TCPIPClient.h"
#include "net/TCPIPClientDelegate.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvant {

// The tcpip module's connections by fd: the fd is the slot, and the lowest free slot is
// taken again. A slot holds its client until the reader has reported the end, then the
// delegate until that report has been taken (TCPIPClientDelegate::closedTaken), so a new
// connection never gets a number whose old reports are still on their way to the page. The
// table owns the clients and joins their readers.
//
// Threads: connect, close, write and shutdown on the render thread; readers end on their own.
class TCPIPClientTable {
public:
    using DelegateFactory = std::function<std::unique_ptr<TCPIPClientDelegate>(int fd)>;

    TCPIPClientTable() = default;
    ~TCPIPClientTable();
    TCPIPClientTable(const TCPIPClientTable&) = delete;
    TCPIPClientTable& operator=(const TCPIPClientTable&) = delete;

    // The new connection's fd, or -1 (nothing reported then).
    int connect(const std::string& address, int port, const DelegateFactory& makeDelegate);
    // Ends the connection; its delegate reports closed() from the reader. Unknown fds are
    // ignored.
    void close(int fd);
    // Sends every byte. A connection that takes nothing for the send limit is closed, so a
    // peer that stops reading cannot hold the caller for ever. Unknown fds are ignored.
    void write(int fd, const std::vector<std::uint8_t>& data);
    // Detaches every delegate (nothing is reported any more), ends every connection and
    // waits for the readers.
    void shutdown();

    void setSendLimitMilliseconds(int limit) { sendLimit_ = limit; }
    static constexpr int kSendLimitMilliseconds = 10000;

private:
    void ended(TCPIPClient* client);
    void reap();

    // One fd: its open connection, or the delegate of one that ended while its last report
    // has not been taken yet; free when it holds neither.
    struct Slot {
        TCPIPClient* client = nullptr;
        std::unique_ptr<TCPIPClientDelegate> ending;
    };
    TCPIPClient* openClient(int fd) const;

    std::mutex lock_;
    std::vector<Slot> slots_;
    std::list<std::unique_ptr<TCPIPClient>> clients_;
    int sendLimit_ = kSendLimitMilliseconds;
    [[no_unique_address]] ThreadOwner renderThread_;
};

} // namespace orvant
