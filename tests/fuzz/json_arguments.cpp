// JSON reading and writing, and the conversion of call arguments, over any text: what is read
// is written in the bridge's form, and that form reads back to the same value.

#include "FuzzCheck.h"
#include "core/Json.h"
#include "core/NativeArguments.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace orvant;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    Json value = parseJson(text);
    std::string written = writeJson(value);
    // Compared as text: the library's own comparison recurses over nesting.
    FUZZ_CHECK(writeJson(parseJson(written)) == written);
    FUZZ_CHECK(!parseJson(written).is_null() || value.is_null() || written == "null");

    for (const Json* v : {&value}) {
        try {
            jsonMember(jsonObject(*v), "name");
        } catch (const JsonKindError&) {
        }
        try {
            jsonNumber(jsonArray(*v).at(0));
        } catch (const JsonKindError&) {
        } catch (const Json::exception&) {
        }
    }

    // The same bytes as the arguments of a call: a string, and a number made of the first bytes.
    double number = 0;
    if (size >= sizeof number)
        std::memcpy(&number, data, sizeof number);
    NativeArguments args({NativeValue::makeString(text), NativeValue::makeNumber(number),
                          NativeValue::makeBoolean(size % 2 == 1)});
    std::string first = args.text(0);
    FUZZ_CHECK(first.find('\0') == std::string::npos);
    FUZZ_CHECK(text.compare(0, first.size(), first) == 0);
    args.bytes(0);
    writeJson(args.json(0));
    std::int32_t i = args.integer(1);
    std::uint32_t u = args.unsignedInt(1);
    FUZZ_CHECK(i == 0 || static_cast<double>(i) == number);
    FUZZ_CHECK(u == 0 || static_cast<double>(u) == number);
    FUZZ_CHECK(std::isnan(number) ? std::isnan(args.number(1)) : args.number(1) == number);
    for (std::size_t k = 0; k < 5; ++k) {
        args.text(k);
        args.integer(k);
        args.boolean(k);
    }
    return 0;
}
