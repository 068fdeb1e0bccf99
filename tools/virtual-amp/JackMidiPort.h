#pragma once

#include "MidiPort.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
typedef uint32_t jack_nframes_t;

namespace tk30 {

// One JACK client with a MIDI input and a MIDI output port, so that the editor sees one device
// whose input and output carry the client's name.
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

private:
    static int process(jack_nframes_t frames, void* self);
    int run(jack_nframes_t frames);

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::mutex lock_;
    std::deque<std::pair<Bytes, uint64_t>> incoming_; // with the arrival in microseconds
    uint64_t sampleRate_ = 48000;
    uint64_t frames_ = 0; // frame time of the current cycle, without the 32-bit wrap
    jack_nframes_t lastFrame_ = 0;
    bool started_ = false;
    std::deque<Bytes> outgoing_;
};

} // namespace tk30
