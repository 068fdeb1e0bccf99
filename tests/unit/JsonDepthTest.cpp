#include "core/Json.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvant;

// The parser takes any depth, so the writer must too: by recursion this depth overflows the
// stack of any thread.
TEST(JsonDepth, DeepNestingIsWrittenWhole) {
    constexpr int kDepth = 300000;
    std::string arrays = std::string(kDepth, '[') + "1" + std::string(kDepth, ']');
    EXPECT_EQ(writeJson(parseJson(arrays)), arrays);

    std::string objects;
    for (int i = 0; i < kDepth / 3; ++i)
        objects += "{\"b\":[],\"a\":";
    objects += "\"/\"";
    objects += std::string(kDepth / 3, '}');
    std::string expected;
    for (int i = 0; i < kDepth / 3; ++i)
        expected += "{\"a\":";
    expected += "\"\\/\"";
    for (int i = 0; i < kDepth / 3; ++i)
        expected += ",\"b\":[]}";
    EXPECT_EQ(writeJson(parseJson(objects)), expected);
}
