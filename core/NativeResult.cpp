/*
 * Cuts a text result at its first zero byte before storing it.
 */
#include "core/NativeResult.h"

namespace orvant {

void NativeResult::setString(std::string text) {
    auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    value_ = std::move(text);
}

} // namespace orvant
