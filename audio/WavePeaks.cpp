/*
 * Reads a WAV file's samples block by block and folds them into one low and one high value per
 * column. The header checks come first because the later sizes and divisions rest on them. The
 * text is assigned only after the last read, so a failure leaves the caller's string as it was.
 */
#include "audio/WavePeaks.h"

#include "audio/AudioFormat.h"
#include "audio/RiffFile.h"
#include "audio/SampleConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace orvant {

bool WavePeaks::compute(const std::string& path, int columns, std::string& text) {
    if (columns < 1 || columns > kMostColumns)
        return false;
    const auto file = RiffFile::open(path);
    if (!file)
        return false;
    RiffChunk riff, fmt, data;
    if (!file->findRiff(fourCC("WAVE"), riff) || !file->findChunk(fourCC("fmt "), riff, fmt) ||
        fmt.size < AudioFormat::kMinimumSize || fmt.size > 65536)
        return false;
    std::vector<std::uint8_t> block(fmt.size);
    if (file->read(block.data(), fmt.size) != static_cast<long>(fmt.size))
        return false;
    const AudioFormat format = AudioFormat::fromBytes(block.data(), block.size());
    const unsigned bits = format.bitsPerSample;
    if (format.formatTag != AudioFormat::kPCM || (bits != 8 && bits != 16 && bits != 24) ||
        format.channels < 1 || format.samplesPerSec == 0 || !file->ascend(fmt) ||
        !file->findChunk(fourCC("data"), riff, data))
        return false;
    const std::size_t frame = format.frameBytes();
    const std::uint64_t frames = data.size / frame;
    // With cols at most frames, each column gets at least one frame. An empty data chunk gives 0
    // columns, skips both loops and still succeeds with "0 0.000".
    const std::uint64_t cols = std::min<std::uint64_t>(static_cast<std::uint64_t>(columns), frames);
    // Starting from 0 keeps low at or below 0 and high at or above it, even when a column's
    // samples all lie on one side.
    std::vector<float> low(cols, 0.0f), high(cols, 0.0f);
    // Large blocks: the whole file is read once, at the disk's pace.
    constexpr std::size_t kBlockFrames = 65536;
    std::vector<std::uint8_t> raw(kBlockFrames * frame);
    std::vector<float> samples(kBlockFrames * format.channels);
    for (std::uint64_t at = 0; at < frames;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, frames - at));
        // Data shorter than its chunk size claims fails here instead of giving a partial outline.
        if (file->read(raw.data(), n * frame) != static_cast<long>(n * frame))
            return false;
        SampleConvert::toFloat(raw.data(), samples.data(), n * format.channels, bits);
        for (std::size_t i = 0; i < n; ++i) {
            // Multiplying before dividing spreads the remainder: 10 frames in 4 columns go 3, 2,
            // 3, 2. As at + i stays below frames, c stays below cols.
            const std::uint64_t c = (at + i) * cols / frames;
            for (unsigned ch = 0; ch < format.channels; ++ch) {
                const float v = samples[i * format.channels + ch];
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
            }
        }
        at += n;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%llu %.3f\n", static_cast<unsigned long long>(cols),
                  static_cast<double>(frames) / format.samplesPerSec);
    text = line;
    text.reserve(text.size() + cols * 12);
    for (std::uint64_t c = 0; c < cols; ++c) {
        std::snprintf(line, sizeof line, "%ld %ld\n", std::lround(low[c] * 1000),
                      std::lround(high[c] * 1000));
        text += line;
    }
    return true;
}

} // namespace orvant
