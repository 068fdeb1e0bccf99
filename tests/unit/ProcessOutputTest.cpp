#include "core/Process.h"

#include <gtest/gtest.h>

using orvant::outputPieceText;

TEST(ProcessOutput, PiecesBecomeText) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{"a\r\nb\r\n"}, {"a\nb\n"}},
        // A pair cut by the piece boundary stays as it came.
        {{"a\r", "\nb"}, {"a\r", "\nb"}},
        {{"lone\rcr"}, {"lone\rcr"}},
        // A zero byte ends the piece's text.
        {{std::string("\0abc", 4)}, {""}},
        {{std::string("ab\0cd", 5)}, {"ab"}},
        // A UTF-8 sequence cut by the boundary is completed from the next piece.
        {{"caf\xC3", "\xA9!"}, {"caf", "\xC3\xA9!"}},
        {{"\xE2\x82", "\xAC"}, {"", "\xE2\x82\xAC"}},
        // Invalid bytes become U+FFFD.
        {{"\xFFok"}, {"\xEF\xBF\xBDok"}},
    };
    for (const Case& c : cases) {
        std::string carry;
        std::vector<std::string> texts;
        for (const std::string& p : c.pieces)
            texts.push_back(outputPieceText(carry, p.data(), p.size(), false));
        EXPECT_EQ(texts, c.texts) << c.pieces[0];
        EXPECT_TRUE(carry.empty());
    }
}

TEST(ProcessOutput, ACutSequenceAtTheEndIsMendedNotLost) {
    std::string carry;
    EXPECT_EQ(outputPieceText(carry, "x\xC3", 2, false), "x");
    EXPECT_EQ(carry, "\xC3");
    EXPECT_EQ(outputPieceText(carry, nullptr, 0, true), "\xEF\xBF\xBD");
}
