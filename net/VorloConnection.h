#pragma once

#include "net/VorloDevice.h"
#include "net/VorloLinkStream.h"
#include "net/VorloMIDIService.h"
#include "net/VorloNetClient.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace orvant {

class VorloConnectionDelegate;

// The one link of the vorlo module: the chosen device, MIDI over the link, the amplifier's
// device values and status block, and the two audio streams that hang on the link.
//
// Threads: connect, disconnect, setStreams, sendInputMode and the setters on the render thread;
// the link thread writes the device values, the status block and the peak holds, which any
// thread reads without a lock (atomics; one reading may mix two status messages).
class VorloConnection : public VorloNetClient {
public:
    VorloConnection();
    ~VorloConnection() override;

    VorloConnectionDelegate* delegate() const { return delegate_; }
    void setDelegate(VorloConnectionDelegate* delegate) { delegate_ = delegate; }
    VorloMIDIService& midiService() { return midi_; }

    // The connection owns the streams from here on; either may be null.
    void setStreams(std::unique_ptr<VorloLinkStream> output,
                    std::unique_ptr<VorloLinkStream> input);
    VorloLinkStream* outputStream() const { return output_.get(); }
    VorloLinkStream* inputStream() const { return input_.get(); }

    // Closes the current link silently, then links to `device`.
    void connect(const VorloDevice& device);
    // Closes the link and forgets the device; posts nothing.
    void disconnect();
    const std::optional<VorloDevice>& device() const { return device_; }

    // Message 4/11 with the mode's low byte (the input stream keeps the mode).
    int sendInputMode(int mode);

    static constexpr std::size_t kDeviceValues = 5;
    static constexpr std::size_t kStatusSize = 32;
    std::uint32_t deviceValue(std::size_t index) const;
    std::uint8_t statusByte(std::size_t offset) const;
    std::array<std::uint8_t, kStatusSize> statusBlock() const;

    // Peak holds: output left, output right, input left, input right.
    enum Hold { OutputLeft, OutputRight, InputLeft, InputRight };
    // The hold, which then drops to the channel's current level.
    float peakPower(Hold hold);

    static constexpr std::size_t kReceiveBufferSize = 32768;

protected:
    void connected() override;
    void connectFailed() override;
    void linkError() override;
    void closed() override;
    bool receiveMessage(Socket& socket) override;
    const EventRoom* room() const override;

private:
    void resetStatus();
    void storeStatus(const std::uint8_t* block);

    std::optional<VorloDevice> device_;
    VorloConnectionDelegate* delegate_ = nullptr;
    VorloMIDIService midi_{*this};
    std::unique_ptr<VorloLinkStream> input_;
    std::unique_ptr<VorloLinkStream> output_;
    std::array<std::uint8_t, kReceiveBufferSize> buffer_{};
    std::array<std::atomic<std::uint32_t>, kDeviceValues> values_{};
    std::array<std::atomic<std::uint8_t>, kStatusSize> status_{};
    std::array<std::atomic<float>, 4> peaks_{};
};

} // namespace orvant
