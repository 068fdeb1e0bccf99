/*
 * Offers two conversions on the first argument, one the reverse of the other, for text up to its
 * first NUL.
 */
#include "modules/security/NativeCall_util.h"

namespace orvant {

namespace {
enum Method { ToBytes, ToText };
}

NativeCall_util::NativeCall_util(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("bytes", ToBytes);
    registerMethod("text", ToText);
}

void NativeCall_util::invoke(int index, const NativeArguments& args, NativeResult& result) {
    switch (index) {
    case ToBytes: {
        // The digits count bytes, not characters: "A" gives two digits, while "é" is two bytes in
        // UTF-8 and gives four.
        std::string utf8 = cutAtNul(args.text(0));
        result.setString(
            bytesToHex(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
        break;
    }
    case ToText:
        result.setString(cutAtNulAndMend(hexToBytes(args.text(0))));
        break;
    }
}

} // namespace orvant
