#pragma once

#include <string>

namespace orvant {

// What the player reports; eof and error, and the stopped before them, come on the output
// stream's audio thread, the other stopped on the render thread.
class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void eof(const std::string& path) = 0;
    virtual void stopped(const std::string& path) = 0;
    virtual void error(const std::string& path) = 0;
};

} // namespace orvant
