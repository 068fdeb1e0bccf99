#pragma once

#include "MidiPort.h"

#include <jack/ringbuffer.h> // an anonymous struct: no forward declaration

#include <atomic>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
typedef uint32_t jack_nframes_t;

namespace tk30 {

// One JACK client with a MIDI input and a MIDI output port, so that the editor sees one device
// whose input and output carry the client's name.
// Threads: send, receive and stateText on the program's main thread; the process callback on
// JACK's thread. They meet only in two lock-free ring buffers, so the callback neither waits
// nor allocates: a late cycle in JACK's asynchronous mode loses its events.
class JackMidiPort : public MidiPort {
public:
    // Throws std::runtime_error when no server runs or the name is taken.
    explicit JackMidiPort(const std::string& clientName);
    ~JackMidiPort() override;
    JackMidiPort(const JackMidiPort&) = delete;
    JackMidiPort& operator=(const JackMidiPort&) = delete;

    void send(const Bytes& message) override;
    bool receive(Bytes& message, uint64_t& atUs) override;
    std::string description() const override;
    std::string stateText() const override;

private:
    static int process(jack_nframes_t frames, void* self);
    static int onXrun(void* self);
    int run(jack_nframes_t frames);

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_ringbuffer_t* incoming_ = nullptr; // records: size, arrival in microseconds, bytes
    jack_ringbuffer_t* outgoing_ = nullptr; // records: size, bytes
    uint64_t sampleRate_ = 48000;
    uint64_t frames_ = 0; // frame time of the current cycle, without the 32-bit wrap
    jack_nframes_t lastFrame_ = 0;
    bool started_ = false;
    std::atomic<long> xruns_{0};          // the server's reports of late cycles
    std::atomic<long> lateCycles_{0};     // cycles whose callback ended after its period
    std::atomic<long> lateSends_{0};      // messages written in such a cycle
    std::atomic<long> deferredCycles_{0}; // cycles that started too late to send in
    std::atomic<long> inputLost_{0};      // received while the incoming ring was full
    long outputLost_ = 0;                 // not sent: the outgoing ring stayed full
};

} // namespace tk30
