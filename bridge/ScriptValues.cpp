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

// Widens `in` up to its first NUL into `out` (room for in.size() units) and returns the
// length widened, or npos when a byte before the NUL is not ASCII. One pass finds both.
constexpr std::size_t kNotAscii = std::string_view::npos;

std::size_t widenAscii(std::string_view in, JSChar* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size(), i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block));
        unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
        if (nul != 0) {
            // Only the bytes before the NUL count.
            unsigned before = (nul & -nul) - 1;
            if (high & before)
                return kNotAscii;
        } else if (high != 0) {
            return kNotAscii;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
        if (nul != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(nul));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == 0)
            return i;
        if (p[i] & 0x80)
            return kNotAscii;
        out[i] = p[i];
    }
    return n;
}

// Whether `utf8` (n bytes, no NUL) is all of a text of `units` UTF-16 units.
bool coversUnits(const char* utf8, std::size_t n, std::size_t units) {
    std::size_t counted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b == 0)
            return false;
        if ((b & 0xC0) != 0x80)
            counted += b >= 0xF0 ? 2 : 1;
    }
    return counted == units;
}

JSValueRef makeString(JSContextRef context, JSStringRef text) {
    ScriptText owned(text);
    return JSValueMakeString(context, owned.get());
}

} // namespace

JSStringRef scriptText(std::string_view utf8) {
    // Event texts are short: they are widened on the stack. A larger buffer is kept for the
    // next large text unless it grew very large.
    constexpr std::size_t kShort = 512;
    if (utf8.size() <= kShort) {
        JSChar shortText[kShort];
        std::size_t length = widenAscii(utf8, shortText);
        if (length != kNotAscii)
            return JSStringCreateWithCharacters(shortText, length);
    } else {
        thread_local std::vector<JSChar> wide;
        constexpr std::size_t kKeep = std::size_t{4} << 20;
        wide.resize(utf8.size());
        std::size_t length = widenAscii(utf8, wide.data());
        JSStringRef text =
            length != kNotAscii ? JSStringCreateWithCharacters(wide.data(), length) : nullptr;
        if (wide.capacity() > kKeep)
            std::vector<JSChar>().swap(wide);
        if (text)
            return text;
    }
    if (auto nul = utf8.find('\0'); nul != std::string_view::npos)
        utf8 = utf8.substr(0, nul);
    return JSStringCreateWithUTF8CString(std::string(utf8).c_str());
}

JSValueRef scriptString(JSContextRef context, std::string_view utf8) {
    return makeString(context, scriptText(utf8));
}

std::string nativeString(JSContextRef context, JSValueRef value) {
    ScriptText text(JSValueToStringCopy(context, value, nullptr));
    if (!text.get())
        return {};
    // A short text is converted by the engine from its own form: for the usual 8-bit string
    // that skips the 16-bit copy JSStringGetCharactersPtr makes. What did not convert whole
    // (a NUL, an unpaired surrogate) takes the path below.
    constexpr std::size_t kShortUnits = 256;
    const std::size_t length = JSStringGetLength(text.get());
    if (length <= kShortUnits) {
        char buffer[3 * kShortUnits + 1];
        std::size_t written = JSStringGetUTF8CString(text.get(), buffer, 3 * length + 1);
        if (written > 0 && coversUnits(buffer, written - 1, length))
            return std::string(buffer, written - 1);
    }
    std::u16string_view units(
        reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(text.get())),
        JSStringGetLength(text.get()));
    if (auto nul = units.find(u'\0'); nul != std::u16string_view::npos)
        units = units.substr(0, nul);
    return fromUtf16(units);
}

NativeValue nativeValue(JSContextRef context, JSValueRef value) {
    switch (JSValueGetType(context, value)) {
    case kJSTypeString: {
        // nativeString has already cut the text at its first NUL.
        NativeValue v;
        v.kind = NativeValue::Kind::String;
        v.text = nativeString(context, value);
        return v;
    }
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
