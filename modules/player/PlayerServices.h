#pragma once

#include "core/ServiceGroup.h"

#include <memory>

namespace orvant {

class AudioInputUnit;
class AudioOutputUnit;
class AudioPlayer;
class AudioRecorder;
class _AudioPlayerDelegate;
class _AudioRecorderDelegate;

// The player and recorder modules' part of the registry: one player on the local output unit,
// one recorder on the local input unit, and their delegates. The units open no device until
// something plays or records.
class PlayerServices : public ServiceGroup {
public:
    explicit PlayerServices(NativeObjects& registry);
    ~PlayerServices() override;

    AudioPlayer& player() { return *player_; }
    AudioRecorder& recorder() { return *recorder_; }
    AudioOutputUnit& outputUnit() { return *outputUnit_; }
    AudioInputUnit& inputUnit() { return *inputUnit_; }

    void createServices() override;
    void createDelegates() override;
    void wire() override;
    void createLate() override;
    void deleteServices() override;
    void deleteLate() override;
    void deleteDelegates() override;

private:
    std::unique_ptr<AudioPlayer> player_;
    std::unique_ptr<AudioRecorder> recorder_;
    std::unique_ptr<AudioOutputUnit> outputUnit_;
    std::unique_ptr<AudioInputUnit> inputUnit_;
    std::unique_ptr<_AudioPlayerDelegate> playerDelegate_;
    std::unique_ptr<_AudioRecorderDelegate> recorderDelegate_;
};

} // namespace orvant
