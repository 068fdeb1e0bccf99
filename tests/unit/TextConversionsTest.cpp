#include "core/TextConversions.h"
#include "core/Json.h"

#include <gtest/gtest.h>

using namespace orvant;

TEST(HexToBytes, Cases) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"", {}},
        {"0a0B", {0x0A, 0x0B}},
        {"ABC", {0xAB}},
        {"zz", {0x00}},
        {"0 12", {0x00, 0x12}},
        {"F07E7F0601F7", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        // A non-ASCII character is one digit (worth 0), as in UTF-16.
        {"\u00e91F", {0x01}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexToBytes(c.text), c.bytes) << c.text;
}

TEST(BytesToHex, UpperCaseInOrder) {
    EXPECT_EQ(bytesToHex(Bytes{0x00, 0xFF}), "00FF");
    EXPECT_EQ(bytesToHex(Bytes{}), "");
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(hexToBytes(bytesToHex(all)), all);
}

TEST(Utf8, NulEndsTextAndInvalidBytesAreMended) {
    EXPECT_EQ(cutAtNul(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(cutAtNulAndMend(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(cutAtNulAndMend(std::string("a\xFF"
                                          "b")),
              "a\uFFFDb");
    EXPECT_EQ(cutAtNulAndMend(std::string("\xC3")), "\uFFFD");
    EXPECT_EQ(cutAtNulAndMend(std::string("\xED\xA0\x80")), "\uFFFD"); // a lone surrogate
    EXPECT_EQ(cutAtNulAndMend("\u00e9\u6f22\U0001F3B8"), "\u00e9\u6f22\U0001F3B8");
    EXPECT_EQ(fromUtf16(toUtf16("\u00e9\U0001F3B8")), "\u00e9\U0001F3B8");
    EXPECT_EQ(toUtf16("\U0001F3B8").size(), 2u);
}

TEST(JsonWriter, TextOfTheBridge) {
    struct Case {
        const char* json;
        const char* written;
    };
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        {"3", "3"},
        {"0.1", "0.10000000000000001"},
        {"1e20", "1e+20"},
        {"-0.5", "-0.5"},
        {"9007199254740991", "9007199254740991"},
        {"9007199254740992", "9007199254740992"},
        {R"("a/b")", R"("a\/b")"},
        {R"("q\"\\")", R"("q\"\\")"},
        {R"("\b\f\n\r\t\u0001\u001f")", R"("\b\f\n\r\t\u0001\u001f")"},
        {R"("é漢")", R"("é漢")"},
        {R"([true,false,null,[],{}])", R"([true,false,null,[],{}])"},
        {R"({"z":{"y":[1,{"b":0,"a":0}]}})", R"({"z":{"y":[1,{"a":0,"b":0}]}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeJson(parseJson(c.json)), c.written) << c.json;
}

TEST(JsonWriter, KeysInUtf16Order) {
    // U+FF5E sorts after U+1F3B8 in UTF-8 byte order but before it in UTF-16 units.
    Json o = Json::object();
    o["\U0001F3B8"] = 1;
    o["\uFF5E"] = 2;
    EXPECT_EQ(writeJson(o), "{\"\U0001F3B8\":1,\"\uFF5E\":2}");
}

TEST(JsonReader, WrongKindThrows) {
    EXPECT_TRUE(parseJson("[1,").is_null());
    EXPECT_THROW(jsonArray(parseJson("{}")), JsonKindError);
    EXPECT_THROW(jsonString(parseJson("1")), JsonKindError);
    EXPECT_THROW(jsonMember(parseJson("{}"), "k"), JsonKindError);
    EXPECT_NO_THROW(jsonNumber(jsonMember(parseJson(R"({"k":1})"), "k")));
}
