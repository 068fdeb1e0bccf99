#pragma once

#include "MidiPort.h"
#include "VorloFrames.h"
#include "VorloIdentity.h"
#include "VorloPackets.h"
#include "VorloStatus.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tk30 {

// Ways the network side can misbehave, for the host's tests.
enum class VorloFault {
    NoKeepAlive,     // answer no ping and send no status block: the link falls silent
    CloseMidMessage, // close the link half-way through the next message sent
    Length32768,     // send a header with the length 32,768 next, then nothing more
    Caps0,           // discovery replies carry caps 0
    DuplicateReply,  // answer every discovery datagram twice
    SamePortResumes, // a start with the port of the output connection still being read only
                     // resumes it: no early end of that connection, no new one
};
inline constexpr size_t kVorloFaultCount = 6;

struct VorloNetworkOptions {
    uint32_t address = htonl(INADDR_LOOPBACK); // to listen on, network order; 0: any
    uint16_t discoveryPort = 9314;             // UDP; 0: any free port
    uint16_t controlPort = 0;                  // TCP; 0: any free port
    VorloIdentity identity;
    int statusRate = 10;    // status blocks a second
    std::string saveOutput; // WAV file written at the end of each output data connection
    std::optional<std::string> inputPcm; // samples to send as input; a tone without
    double toneHz = 440;
    double toneGain = 0.5; // −6 dB
    bool verbose = false;
};

// The amplifier on the network: answers discovery datagrams, serves one control link (MIDI in
// event packets, keep-alive, audio commands, status blocks) and the two audio data
// connections. Everything happens on one thread of its own; the owner sees it as a MIDI port
// that takes and gives whole messages.
class VorloNetworkPort : public MidiPort {
public:
    // Opens the sockets (throws std::runtime_error when one cannot be had) and starts.
    explicit VorloNetworkPort(VorloNetworkOptions options);
    ~VorloNetworkPort() override;
    VorloNetworkPort(const VorloNetworkPort&) = delete;
    VorloNetworkPort& operator=(const VorloNetworkPort&) = delete;

    void send(const Bytes& message) override;
    bool receive(Bytes& bytes, uint64_t& atUs) override;
    std::string description() const override;
    int readyFd() const override { return ready_; }
    std::string stateText() const override;

    void setFault(VorloFault fault, bool on);
    static std::optional<VorloFault> faultNamed(const std::string& name);

    uint16_t discoveryPort() const { return discoveryPort_; }
    uint16_t controlPort() const { return controlPort_; }

private:
    // One audio direction's data connection, paced at 176,400 bytes a second.
    struct Stream {
        int fd = -1;
        uint16_t port = 0;
        bool paused = false;
        uint64_t startUs = 0; // pacing clock, restarted on resume
        uint64_t moved = 0;   // bytes since startUs
        uint64_t total = 0;   // bytes of this connection
        uint8_t volume = 127;
        PeakMeter meter;
    };

    void run();
    void wake();
    void onDatagram();
    void reply(uint16_t hostPort, uint32_t hostAddress);
    void onAccept();
    void onControlReadable();
    void onControlWritable();
    void onFrame(const VorloFrame& frame);
    void queue(uint8_t type, uint8_t index, const Bytes& payload);
    void closeLink();
    void startStream(Stream& s, uint16_t port, bool output);
    void endOutput();
    // Reads the output connection without pacing for up to a second; true when it ended.
    bool takeRest();
    void took(const uint8_t* bytes, size_t n);
    void endInput();
    void pumpOutput(uint64_t now);
    void pumpInput(uint64_t now);
    void sendStatus();
    bool fault(VorloFault f) const { return faults_[static_cast<size_t>(f)].load(); }
    static uint64_t bytesDue(const Stream& s, uint64_t now);

    VorloNetworkOptions options_;
    int udp_ = -1;
    int listener_ = -1;
    int wake_ = -1;
    int ready_ = -1; // eventfd, set while received_ holds messages
    uint16_t discoveryPort_ = 0;
    uint16_t controlPort_ = 0;

    // Thread side.
    int control_ = -1;
    uint32_t peer_ = 0; // host address, network order
    VorloFrameReader reader_;
    VorloPacketDecoder decoder_;
    Bytes outgoing_;
    bool poisoned_ = false; // the link's framing was broken on purpose: send nothing more
    bool closeAfterFlush_ = false;
    Stream output_;
    Stream input_;
    std::string saved_;      // output samples kept for the WAV file
    std::string toneOrFile_; // input samples not yet sent
    size_t inputAt_ = 0;     // in the given input samples
    uint64_t toneFrame_ = 0;
    uint64_t nextStatusUs_ = 0;
    uint64_t startUs_ = 0;

    std::array<std::atomic<bool>, kVorloFaultCount> faults_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> linked_{false};
    std::atomic<long> links_{0}, datagrams_{0}, pings_{0}, keepAlive_{3}, outBytes_{0}, outGaps_{0},
        inBytes_{0}, inGaps_{0}, inputMode_{0}, outVolume_{127}, inVolume_{127}, outStatus_{0},
        inStatus_{0}, saves_{0}, statusBlocks_{0}, lost_{0};

    mutable std::mutex queueLock_;
    std::deque<Bytes> toSend_;
    std::deque<Bytes> received_;

    std::thread thread_;
};

} // namespace tk30
