#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace orvant {

using Json = nlohmann::json;

// Parses text; anything that is not JSON gives null, so the typed readers below fail on it.
Json parseJson(std::string_view text);

// Compact text with keys in UTF-16 order and the bridge's escapes and number forms.
std::string writeJson(const Json& value);

// Typed reads: a value of another kind, or a missing key, throws JsonKindError.
struct JsonKindError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
const Json& jsonArray(const Json& value);
const Json& jsonObject(const Json& value);
const std::string& jsonString(const Json& value);
double jsonNumber(const Json& value);
const Json& jsonMember(const Json& object, const std::string& key);

} // namespace orvant
