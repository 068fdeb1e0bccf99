#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace orvant {

// The value a call returns; undefined until a method sets it, each set replacing the last.
class NativeResult {
public:
    using Value =
        std::variant<std::monostate, std::string, bool, std::int32_t, std::uint32_t, double>;

    void setUndefined() { value_ = std::monostate{}; }
    void setString(std::string text);
    void setBool(bool b) { value_ = b; }
    void setInt(std::int32_t i) { value_ = i; }
    void setUInt(std::uint32_t u) { value_ = u; }
    void setDouble(double d) { value_ = d; }

    const Value& value() const { return value_; }

private:
    Value value_;
};

} // namespace orvant
