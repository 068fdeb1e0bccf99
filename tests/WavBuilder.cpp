/*
 * Builds a WAV file in memory from the inside out: little-endian fields make up the "fmt "
 * contents, chunk() frames each piece, and the finished body is framed once more as "RIFF".
 */
#include "WavBuilder.h"

#include "TempHome.h"

namespace orvant::test {

std::string le16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string le32(std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}

std::string chunk(const std::string& id, const std::string& contents) {
    // The stored size leaves out the pad byte: "data" with three bytes stores 3 but takes 12.
    std::string out = id + le32(static_cast<std::uint32_t>(contents.size())) + contents;
    if (contents.size() & 1)
        out += '\0';
    return out;
}

std::string pcm16(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (std::int16_t s : samples)
        out += le16(static_cast<std::uint16_t>(s));
    return out;
}

std::string WavBuilder::bytes() const {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    std::string fmt =
        le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
    // Cuts or zero-fills the 16 bytes above, so 14 drops the bits field.
    fmt.resize(fmtSize, '\0');
    std::string body = "WAVE" + chunk("fmt ", fmt) + before;
    if (withData)
        body += chunk("data", samples);
    body += after;
    return chunk("RIFF", body);
}

void WavBuilder::write(const std::string& path) const {
    put(path, bytes());
}

} // namespace orvant::test
