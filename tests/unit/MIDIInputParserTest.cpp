/*
 * Feeds raw MIDI events to a parser and compares the pieces it hands on, all written as hex. Short
 * messages come out whole, while System Exclusive data may come out in several pieces, split by
 * size or by the end of an event.
 */
#include "midi/MIDIInputParser.h"
#include "core/TextConversions.h"

#include <gtest/gtest.h>

using namespace orvant;

namespace {

// One parser takes all the events of a call, so a message left open by one event can go on in the
// next. Each call starts with a fresh parser.
std::vector<std::string> receive(const std::vector<std::string>& events) {
    MIDIInputParser parser;
    std::vector<std::string> pieces;
    for (const auto& event : events) {
        Bytes bytes = hexToBytes(event);
        parser.feed(bytes.data(), bytes.size(), [&](const std::uint8_t* data, std::size_t size) {
            pieces.push_back(bytesToHex(data, size));
        });
    }
    return pieces;
}

// Data bytes count up and wrap at 80 hex, so none can be taken for a status byte. The message is
// two bytes longer than its data.
std::string sysex(std::size_t dataBytes) {
    std::string hex = "F0";
    for (std::size_t i = 0; i < dataBytes; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(i % 0x80));
        hex += pair;
    }
    return hex + "F7";
}

} // namespace

TEST(MIDIInputParser, ReportsShortMessagesByStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> events;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"note on", {"903C7F"}, {"903C7F"}},
        {"program change", {"C005"}, {"C005"}},
        {"clock and active sensing dropped", {"F8", "FE"}, {}},
        {"other real time", {"FA", "FB", "FC", "FF"}, {"FA", "FB", "FC", "FF"}},
        {"system common", {"F120", "F20102", "F305", "F6"}, {"F120", "F20102", "F305", "F6"}},
        {"undefined and stray", {"F4", "F5", "F9", "FD", "F7"}, {}},
        {"running status in one event", {"903C403C00"}, {"903C40", "903C00"}},
        {"data without status", {"3C40"}, {}},
        {"incomplete message", {"903C"}, {}},
        {"clock inside a note", {"90F83C40"}, {"903C40"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(receive(c.events), c.pieces) << c.what;
}

TEST(MIDIInputParser, HandsSystemExclusiveOnInPiecesOfAtMost512Bytes) {
    std::string whole = sysex(998); // 1,000 bytes
    auto pieces = receive({whole});
    ASSERT_EQ(pieces.size(), 2u);
    // 1024 hex digits are 512 bytes, which leaves 488 for the second piece.
    EXPECT_EQ(pieces[0].size(), 1024u);
    EXPECT_EQ(pieces[0].substr(0, 2), "F0");
    EXPECT_EQ(pieces[1].substr(pieces[1].size() - 2), "F7");
    EXPECT_EQ(pieces[0] + pieces[1], whole);

    // 510 data bytes make exactly 512 with F0 and F7 and fit in one piece; one more byte makes
    // two.
    EXPECT_EQ(receive({sysex(510)}), std::vector<std::string>{sysex(510)});
    EXPECT_EQ(receive({sysex(511)}).size(), 2u);
}

TEST(MIDIInputParser, SystemExclusiveAcrossEventsAndInterruptions) {
    struct Case {
        const char* what;
        std::vector<std::string> events;
        std::vector<std::string> pieces;
    };
    // An unfinished message is handed on when its event ends, and no F7 is added when a new status
    // cuts it short. FA comes out before the F0 that preceded it, because those bytes are still
    // being collected.
    const Case cases[] = {
        {"continued in the next event", {"F00102", "0304F7"}, {"F00102", "0304F7"}},
        {"clock inside dropped", {"F001F802F7"}, {"F00102F7"}},
        {"start inside goes out at once", {"F001FA02F7"}, {"FA", "F00102F7"}},
        {"ended by a note", {"F00102903C40"}, {"F00102", "903C40"}},
        {"a new F0 ends the old one", {"F001F002F7"}, {"F001", "F002F7"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(receive(c.events), c.pieces) << c.what;
}
