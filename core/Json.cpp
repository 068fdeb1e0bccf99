/*
 * Turns text into JSON values and back, and gives checked access to their parts. Parsing reports
 * bad text as null rather than by an exception, so the failure shows up when one of the typed
 * readers meets a kind it did not expect. Writing walks the value with an explicit stack and
 * appends to one string, sending scalars and keys through the small helpers. The readers return
 * references into the value they were given, except for numbers, so that value must outlive the
 * result.
 */
#include "core/Json.h"

#include "core/TextConversions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace orvant {

Json parseJson(std::string_view text) {
    // The last argument turns the parser's exceptions off; a failure then comes back as a
    // discarded value, which is swapped for null below.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return Json();
    return value;
}

namespace {

void writeString(std::string& out, const std::string& s) {
    out += '"';
    for (char ch : s) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
        // characters below; they are copied unchanged.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void writeNumber(std::string& out, double d) {
    char buf[64];
    // JSON has no form for NaN or the infinities.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Whole numbers below 2^53 are printed as plain digits, so 3.0 gives 3. Others get 17
    // significant digits, enough to read the same double back: 0.1 gives 0.10000000000000001, and
    // 1e20 gives 1e+20.
    if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0)
        std::snprintf(buf, sizeof buf, "%.f", d);
    else
        std::snprintf(buf, sizeof buf, "%.17g", d);
    out += buf;
}

void writeScalar(std::string& out, const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        writeNumber(out, v.get<double>());
        break;
    case Json::value_t::string:
        writeString(out, v.get_ref<const std::string&>());
        break;
    default: // null, discarded, binary
        out += "null";
        break;
    }
}

// Written with a stack of its own rather than by recursion: a value nested a million deep (the
// parser takes any depth) must not overflow the thread's stack.
void writeValue(std::string& out, const Json& root) {
    // One container that is open in the output: its children in writing order, the next one to
    // write, and the bracket that ends it. The pointers lead into the root value, which must not
    // change during the walk.
    struct Level {
        std::vector<std::pair<const std::string*, const Json*>> items; // key is null in arrays
        std::size_t next = 0;
        char close;
    };
    std::vector<Level> levels;
    const Json* value = &root;
    for (;;) {
        if (value && value->is_array()) {
            Level level{{}, 0, ']'};
            level.items.reserve(value->size());
            for (const auto& item : *value)
                level.items.emplace_back(nullptr, &item);
            out += '[';
            levels.push_back(std::move(level));
        } else if (value && value->is_object()) {
            // Keys compare as UTF-16 code units, which differs from byte order above U+FFFF.
            std::vector<std::pair<std::u16string, Json::const_iterator>> keys;
            keys.reserve(value->size());
            for (auto it = value->begin(); it != value->end(); ++it)
                keys.emplace_back(toUtf16(it.key()), it);
            std::sort(keys.begin(), keys.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            Level level{{}, 0, '}'};
            level.items.reserve(keys.size());
            for (const auto& [key, it] : keys)
                level.items.emplace_back(&it.key(), &it.value());
            out += '{';
            levels.push_back(std::move(level));
        } else if (value) {
            writeScalar(out, *value);
        }
        // Null means nothing new to write, so after a container closes the next pass goes straight
        // on with its parent. For [1,{}] the passes write [ then 1 then ,{ and }, and then ]; with
        // no level left, the walk ends.
        value = nullptr;
        if (levels.empty())
            return;
        Level& level = levels.back();
        if (level.next == level.items.size()) {
            out += level.close;
            levels.pop_back();
            continue;
        }
        if (level.next != 0)
            out += ',';
        // Copied out and counted before the child is visited, because pushing the child's own
        // level can move the vector and leave this reference dangling.
        auto [key, item] = level.items[level.next++];
        if (key) {
            writeString(out, *key);
            out += ':';
        }
        value = item;
    }
}

} // namespace

std::string writeJson(const Json& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

const Json& jsonArray(const Json& value) {
    if (!value.is_array())
        throw JsonKindError("array expected");
    return value;
}

const Json& jsonObject(const Json& value) {
    if (!value.is_object())
        throw JsonKindError("object expected");
    return value;
}

const std::string& jsonString(const Json& value) {
    if (!value.is_string())
        throw JsonKindError("string expected");
    return value.get_ref<const std::string&>();
}

double jsonNumber(const Json& value) {
    if (!value.is_number())
        throw JsonKindError("number expected");
    return value.get<double>();
}

// A non-object and a missing key throw the same type, so a caller can handle both in one place.
const Json& jsonMember(const Json& object, const std::string& key) {
    const Json& obj = jsonObject(object);
    auto it = obj.find(key);
    if (it == obj.end())
        throw JsonKindError("missing key " + key);
    return *it;
}

} // namespace orvant
