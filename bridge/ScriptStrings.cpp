/*
 * Turns native results into script values, choosing a route for texts by size and content. Short
 * ones go through a one-entry cache, large ASCII ones through the GLib API, and the rest through
 * scriptString().
 */
#include "bridge/ScriptStrings.h"

#include "bridge/EngineEntryPoints.h"
#include "bridge/ScriptValues.h"

#include <jsc/jsc.h>

#include <cstdint>
#include <cstring>
#include <variant>

namespace orvant {

namespace {

bool isAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size(), i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        // The bytes are merged and tested once at the end: a single byte of 0x80 or more leaves
        // its top bit set in high. A 20-byte text takes two words here and four single bytes
        // below.
        high |= word;
    }
    for (; i < n; ++i)
        high |= static_cast<unsigned char>(p[i]);
    return (high & 0x8080808080808080ull) == 0;
}

} // namespace

ScriptStrings::ScriptStrings(JSCContext* context)
    : context_(GObjectRef<JSCContext>::share(context)) {
    lastText_.reserve(kRemembered);
}

ScriptStrings::~ScriptStrings() {
    if (last_)
        JSStringRelease(last_);
}

JSValueRef ScriptStrings::string(JSContextRef context, std::string_view utf8) const {
    if (utf8.size() <= kRemembered) {
        // lastText_ starts out empty, so without the null check a first empty text would match it
        // and use a null last_.
        if (!last_ || utf8 != lastText_) {
            JSStringRef made = scriptText(utf8);
            if (last_)
                JSStringRelease(last_);
            last_ = made;
            lastText_.assign(utf8);
        }
        return JSValueMakeString(context, last_);
    }
    if (context_ && utf8.size() >= kLarge && engine::hasValueOf()) {
        if (const void* nul = std::memchr(utf8.data(), '\0', utf8.size()))
            utf8 = utf8.substr(
                0, static_cast<std::size_t>(static_cast<const char*>(nul) - utf8.data()));
        // The size is tested again because the cut at the NUL may have left a short text: 5000
        // bytes with a NUL at 10 go on to scriptString().
        if (utf8.size() >= kLarge && isAscii(utf8)) {
            // The bytes are only read during the call: the string is a copy.
            const auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(
                context_.get(),
                GBytesRef::adopt(g_bytes_new_static(utf8.data(), utf8.size())).get()));
            // The wrapper's protection ends with it; the value stays alive on this stack until
            // the engine has it back.
            return engine::valueOf(value.get());
        }
    }
    return scriptString(context, utf8);
}

JSValueRef ScriptStrings::value(JSContextRef context, const NativeResult& result) const {
    if (const auto* text = std::get_if<std::string>(&result.value()))
        return string(context, *text);
    return scriptValue(context, result);
}

} // namespace orvant
