#pragma once

#include "net/ServerSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvant::test {

struct VorloPeerMessage {
    std::uint8_t type = 0;
    std::uint8_t index = 0;
    std::vector<std::uint8_t> payload;
};

// A small network amplifier on 127.0.0.1 for the link and discovery tests. Its control port
// serves one link at a time and keeps every message the host sent; its discovery port answers
// each datagram by connecting back once per reply it was given and sending that reply.
class VorloPeer {
public:
    VorloPeer();
    ~VorloPeer();
    VorloPeer(const VorloPeer&) = delete;
    VorloPeer& operator=(const VorloPeer&) = delete;

    std::uint16_t controlPort() const { return control_.port(); }
    std::uint16_t discoveryPort() const { return discoveryPort_; }
    // The value of ORVANT_VORLO_DISCOVERY_TARGETS that reaches this peer.
    std::string targets() const { return "127.0.0.1:" + std::to_string(discoveryPort_); }

    // An 84-byte discovery reply naming this peer's control port.
    std::vector<std::uint8_t> reply(const std::string& uidText, std::uint32_t serial,
                                    std::uint8_t caps = 1, const std::string& name = "TK-30") const;
    void setReplies(std::vector<std::vector<std::uint8_t>> replies);
    int datagrams() const { return datagrams_; }
    bool waitDatagrams(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Replies whose connection the host has closed since (it has dealt with them).
    int repliesDone() const { return repliesDone_; }
    bool waitRepliesDone(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The host's discovery listener, from the last datagram.
    std::uint16_t listenerPort() const { return listenerPort_; }

    // Pings answered with a ping of its own (the default), or left unanswered.
    void setAnswerKeepAlive(bool answer) { answerKeepAlive_ = answer; }

    // Waits until `done` holds for the messages received so far.
    bool waitFor(const std::function<bool(const std::vector<VorloPeerMessage>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool waitLinks(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until the current link has ended (the host closed it, or closeLink was called).
    bool waitLinkEnded(std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<VorloPeerMessage> messages();
    void clearMessages();
    int links() const { return links_; }

    // Raw bytes, or one framed message, on the current link.
    bool send(const std::vector<std::uint8_t>& bytes);
    bool sendMessage(std::uint8_t type, std::uint8_t index,
                     const std::vector<std::uint8_t>& payload = {});
    void closeLink();

private:
    void serveControl();
    void serveDiscovery();

    ServerSocket control_;
    int discovery_ = -1;
    std::uint16_t discoveryPort_ = 0;
    std::thread controlThread_;
    std::thread discoveryThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> answerKeepAlive_{true};
    std::atomic<int> datagrams_{0};
    std::atomic<int> repliesDone_{0};
    std::atomic<std::uint16_t> listenerPort_{0};
    std::atomic<int> links_{0};

    std::mutex lock_;
    std::condition_variable changed_;
    int link_ = -1; // descriptor of the current link
    bool linkOpen_ = false;
    std::vector<VorloPeerMessage> messages_;
    std::vector<std::vector<std::uint8_t>> replies_;
};

} // namespace orvant::test
