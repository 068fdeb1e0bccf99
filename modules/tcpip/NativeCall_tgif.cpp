/*
 * Registers four calls and answers two of them with fixed numbers, chosen by argument count.
 */
#include "modules/tcpip/NativeCall_tgif.h"

namespace orvant {

NativeCall_tgif::NativeCall_tgif(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("buffer", 0);
    registerMethod("param", 1);
    registerMethod("send", 2);
    registerMethod("thru", 3);
}

void NativeCall_tgif::invoke(int index, const NativeArguments& args, NativeResult& result) {
    // "buffer" without arguments gives -1 and "param" with one gives 0; other forms leave the
    // result unset.
    if (index == 0 && args.size() == 0)
        result.setInt(-1);
    else if (index == 1 && args.size() == 1)
        result.setInt(0);
}

} // namespace orvant
