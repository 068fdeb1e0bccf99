#pragma once

#include "audio/AudioPlayerDelegate.h"
#include "core/EventQueue.h"

namespace orvant {

// Turns the player's reports into "player" events; called from the render thread or the
// output stream's audio thread, and posts only through the queue.
class _AudioPlayerDelegate : public AudioPlayerDelegate {
public:
    explicit _AudioPlayerDelegate(EventQueue& queue) : queue_(queue) {}

    void eof(const std::string& path) override;
    void stopped(const std::string& path) override;
    void error(const std::string& path) override;

private:
    EventQueue& queue_;
};

} // namespace orvant
