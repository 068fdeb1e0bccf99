/*
 * Feeds hex-coded byte streams to the output parser and compares what reaches its sink with the
 * expected messages. The table cases and the length-limit cases go through one helper, which keeps
 * a single parser and recorder for all the chunks of a case, so running status and a
 * half-collected system exclusive carry over from chunk to chunk. The last test drives the parser
 * directly, because it also looks at its inner state and at the buffer length it is given.
 */
#include "midi/MIDIOutputParser.h"
#include "core/TextConversions.h"

#include <gtest/gtest.h>

using namespace orvant;

namespace {

// Messages as "S:<hex>" (short) or "L:<hex>" (system exclusive).
struct Recorder : MIDIMessageSink {
    std::vector<std::string> messages;
    void deliver(const std::uint8_t* data, std::size_t length, bool isLong) override {
        messages.push_back((isLong ? "L:" : "S:") + bytesToHex(data, length));
    }
};

// Each string is one feed() call on the same parser, so a split between strings tests a message
// cut between calls. Bytes still waiting at the end are not flushed: {"903C"} returns an empty
// list.
std::vector<std::string> parse(const std::vector<std::string>& calls) {
    MIDIOutputParser parser;
    Recorder sink;
    for (const auto& call : calls) {
        Bytes bytes = hexToBytes(call);
        parser.feed(bytes.data(), bytes.size(), sink);
    }
    return sink.messages;
}

// The total is dataBytes + 2 with F0 and F7, so sysex(510) is exactly 512 bytes. The filler 11 is
// below 80 and so can't be taken for a status.
std::string sysex(std::size_t dataBytes) {
    std::string hex = "F0";
    for (std::size_t i = 0; i < dataBytes; ++i)
        hex += "11";
    return hex + "F7";
}

} // namespace

TEST(MIDIOutputParser, CutsBytesIntoMessages) {
    struct Case {
        const char* what;
        std::vector<std::string> calls;
        std::vector<std::string> messages;
    };
    // In "system common inside sysex", F1 takes 02 as its one data byte and leaves first; 03 then
    // joins the open collection, which ends as F00103F7.
    const Case cases[] = {
        {"identity request in one call", {"F07E7F0601F7"}, {"L:F07E7F0601F7"}},
        {"identity request in two calls", {"F07E", "7F0601F7"}, {"L:F07E7F0601F7"}},
        {"running status", {"903C403C00"}, {"S:903C40", "S:903C00"}},
        {"running status across calls", {"903C40", "3E7F"}, {"S:903C40", "S:903E7F"}},
        {"program changes", {"C00506"}, {"S:C005", "S:C006"}},
        {"pitch bend", {"E00040"}, {"S:E00040"}},
        {"stray F7", {"F7"}, {}},
        {"data before any status", {"3C40", "F001F7"}, {"L:F001F7"}},
        {"data after F7", {"F001F7", "3C40"}, {"L:F001F7"}},
        {"clock inside sysex leaves at once", {"F07EF87FF7"}, {"S:F8", "L:F07E7FF7"}},
        {"system common inside sysex", {"F001F10203F7"}, {"S:F102", "L:F00103F7"}},
        {"system common and real time",
         {"F20102F305F6FAFF"},
         {"S:F20102", "S:F305", "S:F6", "S:FA", "S:FF"}},
        {"undefined statuses skipped", {"F4F5F9FD903C40"}, {"S:903C40"}},
        {"F0 restarts the collection", {"F001F002F7"}, {"L:F002F7"}},
        {"message cut off at the end", {"903C"}, {}},
        {"cut-off leaves running status", {"903C", "4050"}, {"S:904050"}},
        {"cut-off system common", {"F2"}, {}},
        // A status byte is never taken as a data byte.
        {"clock inside a note", {"90F83C40"}, {"S:F8", "S:903C40"}},
        {"status abandons an unfinished note", {"903CB00764"}, {"S:B00764"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.calls), c.messages) << c.what;
}

TEST(MIDIOutputParser, CollectionHoldsAtMost512Bytes) {
    // 510 data bytes fit; beyond them data bytes are dropped and F7 still ends the message.
    EXPECT_EQ(parse({sysex(510)}), std::vector<std::string>{"L:" + sysex(510)});
    EXPECT_EQ(parse({sysex(511)}), std::vector<std::string>{"L:" + sysex(510)});
    EXPECT_EQ(parse({sysex(598)}), std::vector<std::string>{"L:" + sysex(510)});
    // Split over many calls, the limit is the same.
    std::string whole = sysex(598);
    // The 600 bytes are 1,200 hex digits, cut into 86 calls of up to 7 bytes. The step must be
    // even, or a byte would be split between two calls.
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < whole.size(); i += 14)
        calls.push_back(whole.substr(i, 14));
    EXPECT_EQ(parse(calls), std::vector<std::string>{"L:" + sysex(510)});
}

TEST(MIDIOutputParser, StateCarriesOverAndNothingIsReadPastTheEnd) {
    MIDIOutputParser parser;
    Recorder sink;
    const std::uint8_t bytes[] = {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40};
    // Given only the first two bytes, the rest of the buffer must stay unread.
    parser.feed(bytes, 2, sink);
    // While a system exclusive is being collected the running status reads 1, not F0. The count
    // includes the F0 itself: F0 and 01 make 2.
    EXPECT_EQ(parser.runningStatus(), 1);
    EXPECT_EQ(parser.collected(), 2u);
    // Skips the 02 and feeds 90 3C: the new status abandons the open collection, and the note
    // still lacks its second data byte, so nothing is delivered.
    parser.feed(bytes + 3, 2, sink);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(parser.runningStatus(), 0x90);
    parser.feed(nullptr, 5, sink);
    EXPECT_TRUE(sink.messages.empty());
}
