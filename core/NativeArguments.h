#pragma once

#include "core/Json.h"
#include "core/TextConversions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvant {

// One JavaScript argument as the bridge sees it; `text` holds a string value up to its first NUL.
struct NativeValue {
    enum class Kind { Undefined, Null, Boolean, Number, String, Other };
    Kind kind = Kind::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text;

    static NativeValue makeString(std::string s);
    static NativeValue makeNumber(double d);
    static NativeValue makeBoolean(bool b);
};

// The arguments of one call, read by position with the bridge's argument kinds. Reading past
// the passed arguments gives the reading of undefined.
class NativeArguments {
public:
    NativeArguments() = default;
    explicit NativeArguments(std::vector<NativeValue> values) : values_(std::move(values)) {}

    std::size_t size() const { return values_.size(); }
    const NativeValue& at(std::size_t i) const;
    std::vector<NativeValue>& values() { return values_; }

    std::string text(std::size_t i) const;
    bool boolean(std::size_t i) const;
    std::int32_t integer(std::size_t i) const;
    std::uint32_t unsignedInt(std::size_t i) const;
    double number(std::size_t i) const;
    Bytes bytes(std::size_t i) const;
    Json json(std::size_t i) const;

private:
    std::vector<NativeValue> values_;
};

} // namespace orvant
