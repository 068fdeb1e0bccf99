#pragma once

#include "core/Thread.h"
#include "net/ServerSocket.h"
#include "net/VorloDevice.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace orvant {

class VorloDiscoveryDelegate;

// Finds amplifiers on the network: discover() listens on a fresh ephemeral TCP port and sends
// the 8-byte datagram (to every IPv4 interface's broadcast address, or only to the targets of
// ORVANT_VORLO_DISCOVERY_TARGETS when that is set); each amplifier connects back and sends 84
// bytes. The discovery thread accepts; each connection is read by a Reply thread.
//
// Threads: discover and the destructor on the owner's thread; found() on reply threads. Replies
// are owned here and joined; a reply gives up after kReplyMilliseconds, and at most kMaxReplies
// run at once (further connections are closed at once), so a host that connects and sends
// nothing cannot pile up threads.
class VorloDiscovery : public Thread {
public:
    VorloDiscovery();
    ~VorloDiscovery() override;

    VorloDiscoveryDelegate* delegate() const { return delegate_; }
    void setDelegate(VorloDiscoveryDelegate* delegate) { delegate_ = delegate; }

    void discover();
    // The devices found since the last discover().
    std::vector<VorloDevice> devices() const;
    int runningReplies() const { return running_; }

    static constexpr int kMaxReplies = 32;
    static constexpr int kReplyMilliseconds = 5000;
    static constexpr const char* kTargetsSetting = "ORVANT_VORLO_DISCOVERY_TARGETS";

protected:
    void run() override;

private:
    class Reply;

    void startListening();
    void stopListening();
    void sendDatagrams(std::uint16_t listenerPort);
    void add(const VorloDevice& device);
    // Joins the replies that ended (all of them, waking them first, with `all`).
    void reapReplies(bool all);

    std::mutex listenerLock_;
    mutable std::mutex listLock_;
    std::mutex repliesLock_;
    VorloDiscoveryDelegate* delegate_ = nullptr;
    std::unique_ptr<ServerSocket> listener_;
    std::vector<VorloDevice> devices_;
    std::list<std::unique_ptr<Reply>> replies_;
    std::atomic<int> running_{0};
};

} // namespace orvant
