/*
 * Packs strings into a GVariant and unpacks them again, checking that bytes which are not valid
 * UTF-8 arrive as replacement characters.
 */
#include "platform/MessageArguments.h"

#include <gtest/gtest.h>

using namespace orvant;

TEST(MessageArguments, AnyBytesTravelAsUtf8) {
    struct Case {
        std::string sent;
        std::string received;
    };
    // Each invalid byte becomes its own EF BF BD, so the three bytes of the surrogate give three
    // of them; an embedded NUL ends the string.
    const Case cases[] = {
        {"plain", "plain"},
        {"/home/u/caf\xE9.tsl", "/home/u/caf\xEF\xBF\xBD.tsl"},     // a Latin-1 file name
        {"\xC3", "\xEF\xBF\xBD"},                                   // cut in the middle
        {"\xED\xA0\x80z", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"}, // an encoded surrogate
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {std::string("a\0b", 3), "a"},
        {"", ""},
    };
    std::vector<std::string> sent;
    for (const Case& c : cases)
        sent.push_back(c.sent);
    // Takes over a floating reference, so the unref below balances it.
    GVariant* variant = g_variant_ref_sink(messageArguments(sent));
    ASSERT_NE(variant, nullptr);
    std::vector<std::string> received = messageArguments(variant);
    g_variant_unref(variant);
    ASSERT_EQ(received.size(), std::size(cases));
    for (std::size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i], cases[i].received) << i;
}
