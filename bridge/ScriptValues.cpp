#include "bridge/ScriptValues.h"

#include "core/TextConversions.h"

#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvant {

namespace {

// Owns a JSStringRef.
class ScriptText {
public:
    explicit ScriptText(JSStringRef s) : s_(s) {}
    ~ScriptText() {
        if (s_)
            JSStringRelease(s_);
    }
    ScriptText(const ScriptText&) = delete;
    ScriptText& operator=(const ScriptText&) = delete;
    JSStringRef get() const { return s_; }

private:
    JSStringRef s_;
};

// Widens `in` into `out` and tells whether it was all ASCII; stops early at a byte that is not.
bool widenAscii(std::string_view in, JSChar* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size(), i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(block) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] & 0x80)
            return false;
        out[i] = p[i];
    }
    return true;
}

} // namespace

JSValueRef scriptString(JSContextRef context, std::string_view utf8) {
    if (auto nul = utf8.find('\0'); nul != std::string_view::npos)
        utf8 = utf8.substr(0, nul);
    // The buffer is kept for the next event text unless it grew large.
    thread_local std::vector<JSChar> wide;
    constexpr std::size_t kKeep = std::size_t{4} << 20;
    wide.resize(utf8.size());
    JSStringRef text;
    if (widenAscii(utf8, wide.data()))
        text = JSStringCreateWithCharacters(wide.data(), utf8.size());
    else
        text = JSStringCreateWithUTF8CString(std::string(utf8).c_str());
    if (wide.capacity() > kKeep)
        std::vector<JSChar>().swap(wide);
    ScriptText owned(text);
    return JSValueMakeString(context, owned.get());
}

std::string nativeString(JSContextRef context, JSValueRef value) {
    ScriptText text(JSValueToStringCopy(context, value, nullptr));
    if (!text.get())
        return {};
    std::u16string_view units(
        reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(text.get())),
        JSStringGetLength(text.get()));
    if (auto nul = units.find(u'\0'); nul != std::u16string_view::npos)
        units = units.substr(0, nul);
    return fromUtf16(units);
}

NativeValue nativeValue(JSContextRef context, JSValueRef value) {
    switch (JSValueGetType(context, value)) {
    case kJSTypeString:
        return NativeValue::makeString(nativeString(context, value));
    case kJSTypeNumber:
        return NativeValue::makeNumber(JSValueToNumber(context, value, nullptr));
    case kJSTypeBoolean:
        return NativeValue::makeBoolean(JSValueToBoolean(context, value));
    case kJSTypeUndefined:
        return NativeValue{};
    case kJSTypeNull: {
        NativeValue v;
        v.kind = NativeValue::Kind::Null;
        return v;
    }
    default: {
        NativeValue v;
        v.kind = NativeValue::Kind::Other;
        return v;
    }
    }
}

JSValueRef scriptValue(JSContextRef context, const NativeResult& result) {
    return std::visit(
        [context](const auto& v) -> JSValueRef {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return JSValueMakeUndefined(context);
            else if constexpr (std::is_same_v<T, std::string>)
                return scriptString(context, v);
            else if constexpr (std::is_same_v<T, bool>)
                return JSValueMakeBoolean(context, v);
            else
                return JSValueMakeNumber(context, static_cast<double>(v));
        },
        result.value());
}

JSValueRef scriptError(JSContextRef context, const std::string& message) {
    JSValueRef text = scriptString(context, message);
    return JSObjectMakeError(context, 1, &text, nullptr);
}

} // namespace orvant
