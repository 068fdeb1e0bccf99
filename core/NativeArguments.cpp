/*
 * Reads a call's arguments by position, each reader accepting one kind and answering an empty
 * string, false or 0 for anything else, with no conversion between kinds. They all go through
 * at(), which also covers positions past the end, and the byte and JSON readers start from text().
 */
#include "core/NativeArguments.h"

#include <cmath>

namespace orvant {

NativeValue NativeValue::makeString(std::string s) {
    NativeValue v;
    v.kind = Kind::String;
    // Text after the first NUL is dropped, so a, b, NUL, c is kept as ab.
    auto nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    v.text = std::move(s);
    return v;
}

NativeValue NativeValue::makeNumber(double d) {
    NativeValue v;
    v.kind = Kind::Number;
    v.number = d;
    return v;
}

NativeValue NativeValue::makeBoolean(bool b) {
    NativeValue v;
    v.kind = Kind::Boolean;
    v.boolean = b;
    return v;
}

const NativeValue& NativeArguments::at(std::size_t i) const {
    // Static because a reference to it is returned and must outlive the call.
    static const NativeValue undefinedValue;
    return i < values_.size() ? values_[i] : undefinedValue;
}

std::string NativeArguments::text(std::size_t i) const {
    const NativeValue& v = at(i);
    return v.kind == NativeValue::Kind::String ? v.text : std::string();
}

bool NativeArguments::boolean(std::size_t i) const {
    const NativeValue& v = at(i);
    return v.kind == NativeValue::Kind::Boolean && v.boolean;
}

std::int32_t NativeArguments::integer(std::size_t i) const {
    const NativeValue& v = at(i);
    // Fractions give 0 rather than being cut, so 1.5 reads as 0, and NaN fails by being unequal to
    // itself. The range test must come before the cast, which is undefined for values that do not
    // fit.
    if (v.kind != NativeValue::Kind::Number || std::trunc(v.number) != v.number ||
        v.number < -2147483648.0 || v.number > 2147483647.0)
        return 0;
    return static_cast<std::int32_t>(v.number);
}

std::uint32_t NativeArguments::unsignedInt(std::size_t i) const {
    const NativeValue& v = at(i);
    // Negative values give 0 instead of wrapping: -1 does not become 4294967295.
    if (v.kind != NativeValue::Kind::Number || std::trunc(v.number) != v.number || v.number < 0 ||
        v.number > 4294967295.0)
        return 0;
    return static_cast<std::uint32_t>(v.number);
}

double NativeArguments::number(std::size_t i) const {
    const NativeValue& v = at(i);
    return v.kind == NativeValue::Kind::Number ? v.number : 0;
}

Bytes NativeArguments::bytes(std::size_t i) const {
    return hexToBytes(text(i));
}

Json NativeArguments::json(std::size_t i) const {
    return parseJson(text(i));
}

} // namespace orvant
