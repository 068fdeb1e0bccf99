/*
 * Builds and reads WAV files held whole in memory, for a single sample format. The helpers write
 * and read numbers low byte first, one byte at a time, so the machine's own byte order plays no
 * part. Reading walks the chunks in order, skips those it does not need and stops at the first
 * data chunk, which must come after a valid format chunk.
 */
#include "WavFile.h"

#include <cstdint>

namespace tk30 {

namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(v >> (8 * i)));
    }
}

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    }
    return v;
}

uint16_t get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

} // namespace

std::string wavFile(const std::string& pcm) {
    std::string out = "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: the 44-byte header less 8 is 36, and
    // the samples follow.
    put32(out, static_cast<uint32_t>(36 + pcm.size()));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 2);
    put32(out, 44100);
    put32(out, 176400);
    put16(out, 4);
    put16(out, 16);
    out += "data";
    put32(out, static_cast<uint32_t>(pcm.size()));
    return out + pcm;
}

bool wavData(const std::string& file, std::string& pcm, std::string& error) {
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
        error = "not a WAV file";
        return false;
    }
    bool format = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const std::string id = file.substr(at, 4);
        const size_t size = get32(file, at + 4);
        const size_t body = at + 8;
        // The loop condition keeps body within the file, so this subtraction cannot wrap around.
        if (size > file.size() - body) {
            error = "chunk " + id + " runs past the end of the file";
            return false;
        }
        if (id == "fmt ") {
            if (size < 16 || get16(file, body) != 1 || get16(file, body + 2) != 2 ||
                get32(file, body + 4) != 44100 || get16(file, body + 14) != 16) {
                error = "not 16-bit stereo PCM at 44,100 Hz";
                return false;
            }
            format = true;
        } else if (id == "data") {
            if (!format) {
                error = "data before its format";
                return false;
            }
            // Only whole 4-byte frames are kept: a chunk of 10 bytes yields 8.
            pcm = file.substr(body, size - size % 4);
            return true;
        }
        // An odd-sized chunk is followed by a pad byte that its size does not count.
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

} // namespace tk30
