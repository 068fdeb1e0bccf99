// The text conversions over any bytes: results are valid UTF-8, and the conversions that
// promise a round trip keep it.

#include "FuzzCheck.h"
#include "core/TextConversions.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace orvant;

namespace {

// Valid UTF-8, where zero bytes count as characters (GLib's check refuses them).
bool validUtf8(const std::string& text) {
    std::size_t start = 0;
    for (;;) {
        std::size_t nul = text.find('\0', start);
        std::size_t end = nul == std::string::npos ? text.size() : nul;
        if (!g_utf8_validate_len(text.data() + start, end - start, nullptr))
            return false;
        if (nul == std::string::npos)
            return true;
        start = nul + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::string mended = cutAtNulAndMend(data, size);
    FUZZ_CHECK(validUtf8(mended));
    FUZZ_CHECK(mended.find('\0') == std::string::npos);

    std::string sane = sanitizeUtf8(bytes);
    FUZZ_CHECK(validUtf8(sane));
    FUZZ_CHECK(sanitizeUtf8(sane) == sane);
    FUZZ_CHECK(fromUtf16(toUtf16(sane)) == sane);

    std::string cut = cutAtNul(bytes);
    FUZZ_CHECK(cut.size() <= size && bytes.substr(0, cut.size()) == cut);

    std::string hex = bytesToHex(data, size);
    FUZZ_CHECK(hex.size() == 2 * size);
    Bytes back = hexToBytes(hex);
    FUZZ_CHECK(back == Bytes(data, data + size));
    hexToBytes(bytes); // any text, hex or not

    // Any 16-bit units, paired or not.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    std::string utf8 = fromUtf16(units);
    FUZZ_CHECK(validUtf8(utf8));
    return 0;
}
