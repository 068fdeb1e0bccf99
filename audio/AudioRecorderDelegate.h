#pragma once

#include <string>

namespace orvant {

// What the recorder reports; after a write error both come on the input stream's audio thread.
class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    virtual void stopped(const std::string& path) = 0;
    virtual void error(const std::string& path) = 0;
};

} // namespace orvant
