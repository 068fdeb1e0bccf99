/*
 * Checks both directions of the MIDI packet format: vorloMIDIMessage packs one MIDI message for
 * sending, and VorloMIDIReassembler turns received packets back into messages. Bytes are written
 * as hexadecimal text, so a failed comparison prints readable values. Packing is tested alone
 * first, then reassembly with packets built by hand, and at the end random messages go through
 * both. The packer's result begins with a four-byte header that the reassembler does not take, so
 * its input always starts at the time stamp.
 */
#include "net/VorloMIDIPackets.h"

#include "core/TextConversions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace orvant;

namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    return bytesToHex(bytes);
}

// The defaulted comparison lets a test compare a whole vector at once, so the order, time stamp
// and cable of the messages count as well as their bytes.
struct Received {
    std::string hex;
    std::uint32_t timestamp;
    unsigned cable;
    bool operator==(const Received&) const = default;
};

// Feeds one payload and returns what the callback got during that call. The reassembler is passed
// by reference because it keeps unfinished messages between calls. The bytes are turned into text
// inside the callback, so nothing depends on how long the data pointer stays valid.
std::vector<Received> receiveAll(VorloMIDIReassembler& reassembler, const std::string& payload) {
    Bytes bytes = hexToBytes(payload);
    std::vector<Received> got;
    reassembler.receive(bytes.data(), bytes.size(),
                        [&](const std::uint8_t* data, std::size_t n, std::uint32_t ts, unsigned c) {
                            got.push_back({bytesToHex(data, n), ts, c});
                        });
    return got;
}

} // namespace

// The expected text is 0200, a two-byte length, four bytes of time stamp and the packets. The
// length counts what follows it: 0008 is the time stamp and one packet. A packet's first byte
// holds the cable in its high half and the code index in its low half, so 903C7F on cable 3 starts
// with 39. Unused packet bytes are 00.
TEST(VorloMIDIPackets, OutgoingMessagesBecomeOneControlMessage) {
    struct Case {
        const char* midi;
        unsigned cable;
        const char* message; // empty: nothing is sent
    } cases[] = {
        {"C005", 0, "02000008000000000CC00500"},
        {"F07D1000F7", 0, "0200000C0000000004F07D100600F700"},
        {"903C7F", 0,
         "0200000800000000"
         "09903C7F"},
        {"903C7F", 3,
         "0200000800000000"
         "39903C7F"},
        {"E00040", 15,
         "0200000800000000"
         "FEE00040"},
        {"F108", 0,
         "0200000800000000"
         "02F10800"},
        {"F20102", 0,
         "0200000800000000"
         "03F20102"},
        {"F6", 0,
         "0200000800000000"
         "05F60000"},
        {"F8", 0,
         "0200000800000000"
         "0FF80000"},
        {"FF", 0,
         "0200000800000000"
         "0FFF0000"},
        // Bytes after a short message are not sent.
        {"C005C006", 0, "02000008000000000CC00500"},
        // System exclusive ending in groups of 3, 2 and 1 bytes.
        {"F00102F7", 0,
         "0200000C00000000"
         "04F00102"
         "05F70000"},
        {"F001F7", 0,
         "0200000800000000"
         "07F001F7"},
        {"F0010203F7", 2,
         "0200000C00000000"
         "24F00102"
         "2603F700"},
        // No packet for a first byte that starts no message; only the time stamp.
        {"7F", 0, "0200000400000000"},
        {"F7", 0, "0200000400000000"},
        {"F4", 0, "0200000400000000"},
        {"FD", 0, "0200000400000000"},
        // Not sent at all.
        {"", 0, ""},
        {"903C7F", 16, ""},
    };
    for (const auto& c : cases) {
        // An empty text gives an empty vector, so the row with no MIDI bytes also checks a length
        // of zero.
        Bytes midi = hexToBytes(c.midi);
        EXPECT_EQ(hex(vorloMIDIMessage(midi.data(), midi.size(), c.cable)), c.message)
            << c.midi << " cable " << c.cable;
    }
}

TEST(VorloMIDIPackets, SystemExclusiveUpTo383BytesIsSentAnd384IsNot) {
    // 383 bytes are 127 packets of three and one of two. 384 bytes would fill 128 packets too, so
    // the limit lies in the byte count and not in the number of packets.
    for (std::size_t length : {383u, 384u}) {
        Bytes sysex(length, 0x11);
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        auto message = vorloMIDIMessage(sysex.data(), sysex.size(), 0);
        if (length == 384) {
            EXPECT_TRUE(message.empty());
            continue;
        }
        // 128 packets: 127 of code index 4 and a last one of two bytes.
        ASSERT_EQ(message.size(), 8u + 4 * 128);
        // The length is 516, or 0x0204, so this case needs both bytes of the field, high byte
        // first.
        EXPECT_EQ(message[2] * 256 + message[3], 4 + 4 * 128);
        // Packets start at offset 8, after header and time stamp. Number 126, counted from 0, is
        // the last full one, and 127 holds the remaining two bytes.
        EXPECT_EQ(message[8 + 4 * 126], 0x04);
        EXPECT_EQ(message[8 + 4 * 127], 0x06);
    }
}

// One reassembler serves all steps, so their order matters: whatever a step leaves unfinished on a
// cable is still there in the next.
TEST(VorloMIDIPackets, IncomingPacketsGiveMessagesPerCable) {
    VorloMIDIReassembler r;
    EXPECT_EQ(receiveAll(r, "00000010"
                            "09903C7F"),
              (std::vector<Received>{{"903C7F", 16, 0}}));
    EXPECT_EQ(receiveAll(r, "00000000"
                            "04F07D10"
                            "0600F700"),
              (std::vector<Received>{{"F07D1000F7", 0, 0}}));
    // Short messages go on at once, also between the packets of a system exclusive; two
    // cables collect apart.
    EXPECT_EQ(receiveAll(r, "01020304"
                            "04F07D10"
                            "14F04142"
                            "0CC00500"
                            "1743F700"
                            "FFF80000"
                            "0600F700"),
              (std::vector<Received>{{"C005", 0x01020304, 0},
                                     {"F04142"
                                      "43F700",
                                      0x01020304, 1},
                                     {"F8", 0x01020304, 15},
                                     {"F07D1000F7", 0x01020304, 0}}));
    // Data bytes first, then the end, arriving in a later message.
    EXPECT_EQ(receiveAll(r, "00000000"
                            "04F00102"),
              std::vector<Received>{});
    // Completes the F00102 left by the step before. The message carries time stamp 1, that of the
    // payload with its end, not the 0 of the payload that began it.
    EXPECT_EQ(receiveAll(r, "00000001"
                            "05F70000"),
              (std::vector<Received>{{"F00102F7", 1, 0}}));
    // Code indexes that carry no MIDI here, a short tail and a payload without packets.
    EXPECT_EQ(receiveAll(r, "00000000"
                            "01F00000"
                            "08000000"
                            "0203"),
              std::vector<Received>{});
    // Three bytes are too few even for the time stamp and must give nothing.
    EXPECT_EQ(receiveAll(r, "000000"), std::vector<Received>{});
}

TEST(VorloMIDIPackets, ASystemExclusiveLongerThanTheBufferComesInPiecesOf512) {
    VorloMIDIReassembler r;
    // The loop below adds 200 packets to this time stamp. The last starts at byte 597 with exactly
    // three bytes left, so it gets code index 7 and the others get 4.
    std::string payload = "00000000";
    std::string expected;
    // 600 bytes: F0, 598 data bytes, F7.
    Bytes sysex(600);
    // The remainder stays between 0 and 126, so no data byte has its high bit set and could pass
    // for a status byte.
    for (std::size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = static_cast<std::uint8_t>(i % 0x7F);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    auto message = vorloMIDIMessage(sysex.data(), 383, 0); // the packets of the first 383 bytes
    ASSERT_FALSE(message.empty());
    // Built by hand: all 600 bytes in packets of three.
    for (std::size_t at = 0; at < sysex.size(); at += 3)
        payload += bytesToHex(Bytes{static_cast<std::uint8_t>(sysex.size() - at > 3 ? 4 : 7),
                                    sysex[at], sysex[at + 1], sysex[at + 2]});
    auto got = receiveAll(r, payload);
    ASSERT_EQ(got.size(), 2u);
    // 170 packets give 510 bytes, so the cut at 512 falls inside packet 171: two of its bytes end
    // the first piece and the third begins the second. Only the second piece ends in F7.
    EXPECT_EQ(got[0].hex, bytesToHex(sysex.data(), 512));
    EXPECT_EQ(got[1].hex, bytesToHex(sysex.data() + 512, 88));
}

TEST(VorloMIDIPackets, RandomMessagesSurviveTheRoundTrip) {
    // The seed differs on every run and is printed with a failure; putting that number here
    // repeats the same messages.
    unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Shared by all rounds, so bytes left over from one message would show up in the next.
    VorloMIDIReassembler r;
    for (int round = 0; round < 500; ++round) {
        Bytes midi;
        unsigned cable = random() % 16;
        if (random() % 2) {
            // Lengths run from 2, which is F0F7 without data, to 383, the longest that is sent.
            std::size_t n = 2 + random() % 382;
            midi.push_back(0xF0);
            while (midi.size() < n - 1)
                midi.push_back(random() % 0x80);
            midi.push_back(0xF7);
        } else {
            // Gives 0x80 to 0xEF, the channel messages. Those from 0xC0 to 0xDF have one data
            // byte, the others two.
            std::uint8_t status = 0x80 + random() % 0x70;
            midi.push_back(status);
            std::size_t n = (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
            while (midi.size() < n)
                midi.push_back(random() % 0x80);
        }
        auto message = vorloMIDIMessage(midi.data(), midi.size(), cable);
        ASSERT_GE(message.size(), 8u) << "seed " << seed;
        // Drops the header of 0200 and length, so the payload starts at the time stamp.
        auto got = receiveAll(r, bytesToHex(message.data() + 4, message.size() - 4));
        ASSERT_EQ(got.size(), 1u) << "seed " << seed;
        EXPECT_EQ(got[0], (Received{bytesToHex(midi), 0, cable})) << "seed " << seed;
    }
}
