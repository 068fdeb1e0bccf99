#pragma once

#include <string>

namespace orvant {

// The outline of a WAV file for drawing: its data cut into a number of columns, each the lowest
// and highest sample of any channel, in thousandths of full scale.
struct WavePeaks {
    static constexpr int kMostColumns = 20000;

    // Text: a first line "<columns> <seconds>", then one line "<min> <max>" per column. Fewer
    // columns than asked when the file has fewer frames. False for a file the player could not
    // open (not RIFF "WAVE", no "fmt " or "data", not 8, 16 or 24-bit PCM) or a read error.
    static bool compute(const std::string& path, int columns, std::string& text);
};

} // namespace orvant
