#pragma once

#include "audio/AudioRecorderDelegate.h"
#include "core/EventQueue.h"

namespace orvant {

// Turns the recorder's reports into "recorder" events; called from the render thread or the
// input stream's audio thread, and posts only through the queue.
class _AudioRecorderDelegate : public AudioRecorderDelegate {
public:
    explicit _AudioRecorderDelegate(EventQueue& queue) : queue_(queue) {}

    void stopped(const std::string& path) override;
    void error(const std::string& path) override;

private:
    EventQueue& queue_;
};

} // namespace orvant
