#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RtMidiIn;
class RtMidiOut;

namespace orvant::test {

using MidiBytes = std::vector<std::uint8_t>;

// Messages received by a test peer, waited for with a limit.
class MidiInbox {
public:
    void add(MidiBytes message);
    // Waits until `count` messages are in (or the limit passes) and returns them all.
    std::vector<MidiBytes> waitFor(std::size_t count,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));
    std::vector<MidiBytes> messages();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<MidiBytes> messages_;
};

// A JACK port of a test peer on RtMidi: "<client>:<port>", a source the program can read.
class PeerSource {
public:
    PeerSource(const std::string& client, const std::string& port);
    ~PeerSource();
    void send(const MidiBytes& message);
    std::string path() const { return path_; }

private:
    std::unique_ptr<RtMidiOut> out_;
    std::string path_;
};

// A JACK port of a test peer that the program can write to.
class PeerSink {
public:
    PeerSink(const std::string& client, const std::string& port);
    ~PeerSink();
    std::string path() const { return path_; }
    MidiInbox& inbox() { return inbox_; }

private:
    static void received(double, std::vector<unsigned char>* message, void* self);
    MidiInbox inbox_;
    std::unique_ptr<RtMidiIn> in_;
    std::string path_;
};

class JackServer;

// jack_midi_dump on a client of its own: what really left the program, event by event.
class MidiDump {
public:
    MidiDump(JackServer& server, const std::string& client);
    ~MidiDump();
    // The port to connect to ("<client>:input"), there once the constructor returns.
    std::string path() const { return client_ + ":input"; }
    MidiInbox& inbox() { return inbox_; }

private:
    void read();
    std::string client_;
    MidiInbox inbox_;
    int pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
};

// Waits until `condition` holds, up to `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

// Bytes from "90 3C 40" or "903C40".
MidiBytes bytesOf(const std::string& hex);

} // namespace orvant::test
