#pragma once

#include "MidiPort.h"

typedef struct _snd_seq snd_seq_t;
typedef struct snd_midi_event snd_midi_event_t;

namespace tk30 {

// An ALSA sequencer client with one port that others can both read and write: the editor sees
// one device whose input and output carry the client's name.
class AlsaMidiPort : public MidiPort {
public:
    explicit AlsaMidiPort(const std::string& clientName);
    ~AlsaMidiPort() override;
    AlsaMidiPort(const AlsaMidiPort&) = delete;
    AlsaMidiPort& operator=(const AlsaMidiPort&) = delete;

    void send(const Bytes& message) override;
    bool receive(Bytes& bytes, uint64_t& atUs) override;
    std::string description() const override;

private:
    snd_seq_t* seq_ = nullptr;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int port_ = -1;
    std::string name_;
};

} // namespace tk30
