#pragma once

#include <string>

namespace orvant {

// Waveform peaks kept in a folder, one file per track and column count, keyed by the track's
// path, size and modification time: a changed or replaced file is read again.
class PeakCache {
public:
    explicit PeakCache(std::string folder) : folder_(std::move(folder)) {}

    // The peaks of a WAV (WavePeaks' text) from the cache, else computed and kept there; false
    // when the file is gone or is not one WavePeaks reads. `hit` tells where they came from.
    bool peaks(const std::string& path, int columns, std::string& text, bool* hit = nullptr);

    // The key line of a file's entry; empty when it cannot be read.
    static std::string keyOf(const std::string& path, int columns);
    // The entry's file name for a key: a hash, so no part of the path reaches the folder.
    static std::string nameOf(const std::string& key);

private:
    std::string folder_;
};

} // namespace orvant
