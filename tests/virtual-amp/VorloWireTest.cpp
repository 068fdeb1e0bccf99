/*
 * Checks the virtual amplifier's wire formats and WAV reader against hand-written bytes. Expected
 * bytes are spelled out rather than computed, so a change of field order, width or byte order
 * shows up as a differing hex string. The packet decoder and the frame reader keep state between
 * calls, so their input is fed in several pieces. A random round trip adds many more message
 * lengths to the fixed cases.
 */
#include "SysEx.h"
#include "VorloFrames.h"
#include "VorloIdentity.h"
#include "VorloPackets.h"
#include "VorloStatus.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <random>

using namespace tk30;

namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, because the fatal form returns without a value and cannot
// stand in a function returning Bytes. After a mistyped digit the test goes on, already marked as
// failed.
Bytes hex(const std::string& text) {
    Bytes out;
    EXPECT_TRUE(fromHex(text, out)) << text;
    return out;
}

} // namespace

// The first byte of a packet holds the cable in its high four bits and a code for the content in
// the low four, so B00740 on cable 3 starts with 3B. Zeros pad each packet to four bytes. The
// seven-byte exclusive message splits 3+3+1: code 4 while it goes on, then 5 for an end of one
// byte; 6 and 7 mark ends of two and three.
TEST(VorloPackets, MessagesAsUsbMidiEventPackets) {
    struct Case {
        const char* message;
        unsigned cable;
        const char* packets;
    } cases[] = {
        {"C005", 0, "0CC00500"},
        {"903C7F", 0, "09903C7F"},
        {"B00740", 3, "3BB00740"},
        {"F101", 0, "02F10100"},
        {"F8", 0, "0FF80000"},
        {"F6", 0, "05F60000"},
        {"F302", 0, "02F30200"},
        {"F0F7", 0, "06F0F700"},
        {"F07DF7", 0, "07F07DF7"},
        {"F07D1000F7", 0, "04F07D100600F700"},
        {"F07D10000102F7", 1,
         "14F07D10"
         "14000102"
         "15F70000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toHex(vorloPackets(hex(c.message), c.cable)), c.packets) << c.message;
    }
    EXPECT_EQ(toHex(vorloMidiPayload(hex("C005"), 0x01020304)), "010203040CC00500");
}

TEST(VorloPackets, DecoderJoinsSystemExclusivePerCable) {
    VorloPacketDecoder decoder;
    // Two cables' messages interleaved, a short message on a third between their pieces.
    auto got = decoder.receive(hex("00000000"
                                   "04F07D10"
                                   "14F07E11"
                                   "29903C7F"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(toHex(got[0].bytes), "903C7F");
    EXPECT_EQ(got[0].cable, 2u);
    // Cable 1 ends first, so its message comes out first. The last packet has three of its four
    // bytes and yields no message.
    got = decoder.receive(hex("00000000"
                              "1600F700"
                              "0600F700"
                              "0CC005"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(toHex(got[0].bytes), "F07E1100F7");
    EXPECT_EQ(got[0].cable, 1u);
    EXPECT_EQ(toHex(got[1].bytes), "F07D1000F7");
    EXPECT_EQ(got[1].cable, 0u);

    decoder.receive(hex("00000000"
                        "04F07D10"));
    decoder.reset();
    got = decoder.receive(hex("00000000"
                              "0600F700"));
    EXPECT_TRUE(got.empty()) << "the piece of a forgotten message alone is no message";
}

TEST(VorloPackets, RandomSystemExclusiveRoundTrip) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // One decoder serves all 300 messages, so anything left over from one would spoil the next.
    VorloPacketDecoder decoder;
    for (int i = 0; i < 300; ++i) {
        Bytes m{0xF0};
        // With F0 and F7 the messages run from 2 to 401 bytes. Data bytes stay below 0x80, as a
        // higher one would be a status byte.
        const size_t length = random() % 400;
        for (size_t j = 0; j < length; ++j) {
            m.push_back(static_cast<uint8_t>(random() % 128));
        }
        m.push_back(0xF7);
        const auto got = decoder.receive(vorloMidiPayload(m, 0, random() % 16));
        ASSERT_EQ(got.size(), 1u) << "seed " << seed;
        ASSERT_EQ(got[0].bytes, m) << "seed " << seed;
    }
}

TEST(VorloFrames, ReaderCutsFramesAtAnySplit) {
    Bytes stream = vorloFrame(0, 0);
    const Bytes big(kVorloMaxPayload, 0x5A);
    for (const Bytes& f : {vorloFrame(2, 0, hex("000000000CC00500")), vorloFrame(4, 1, hex("1234")),
                           vorloFrame(3, 0, big)}) {
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Splits of 1, 3 and 5 cut inside the four-byte headers, while 4096 can hand over several
    // frames at once, which is why the inner loop drains the reader.
    for (size_t split : {size_t{1}, size_t{3}, size_t{5}, size_t{4096}}) {
        VorloFrameReader reader;
        std::vector<VorloFrame> frames;
        for (size_t at = 0; at < stream.size(); at += split) {
            reader.feed(stream.data() + at, std::min(split, stream.size() - at));
            VorloFrame f;
            while (reader.next(f)) {
                frames.push_back(f);
            }
        }
        ASSERT_EQ(frames.size(), 4u) << split;
        EXPECT_EQ(frames[1].type, 2);
        EXPECT_EQ(toHex(frames[1].payload), "000000000CC00500");
        EXPECT_EQ(frames[2].index, 1);
        EXPECT_EQ(frames[3].payload, big);
        EXPECT_EQ(reader.pending(), 0u);
        EXPECT_FALSE(reader.broken());
    }
}

TEST(VorloFrames, LengthOf32768BreaksTheReader) {
    VorloFrameReader reader;
    const Bytes bad = hex("03008000");
    reader.feed(bad.data(), bad.size());
    VorloFrame f;
    EXPECT_FALSE(reader.next(f));
    EXPECT_TRUE(reader.broken());
    const Bytes good = vorloFrame(0, 0);
    reader.feed(good.data(), good.size());
    EXPECT_FALSE(reader.next(f)) << "nothing after a broken length can be framed";
}

TEST(VorloIdentity, ReplyFieldsAtTheirOffsets) {
    VorloIdentity id;
    id.controlPort = 0x1234;
    id.serial = 0xA1B2C3D4;
    id.caps = 7;
    id.image = 2;
    id.status = 1;
    id.manufacturer = "A maker with a long name";
    id.uid = "AMP12345";
    id.version = "2.10";
    const Bytes r = id.reply();
    ASSERT_EQ(r.size(), 84u);
    EXPECT_EQ(toHex(Bytes(r.begin(), r.begin() + 15)), "564C44507631"
                                                       "1234"
                                                       "A1B2C3D4"
                                                       "070201");
    // The manufacturer has sixteen bytes; a longer name is cut without a closing zero.
    EXPECT_EQ(std::string(r.begin() + 20, r.begin() + 36), "A maker with a l");
    EXPECT_EQ(std::string(r.begin() + 36, r.begin() + 44), "AMP12345");
    // The explicit count keeps the four padding zeros, at which a plain C string would end.
    EXPECT_EQ(std::string(r.begin() + 44, r.begin() + 52), std::string("2.10\0\0\0\0", 8));
    EXPECT_EQ(std::string(r.begin() + 52, r.begin() + 57), "TK-30");
    for (size_t i : {15u, 19u, 57u, 67u, 68u, 83u}) {
        EXPECT_EQ(r[i], 0) << i;
    }
}

TEST(VorloIdentity, OnlyTheEightByteDatagramNamesAPort) {
    const Bytes ok = hex("564C445076319314");
    EXPECT_EQ(VorloIdentity::datagramPort(ok.data(), ok.size()), 0x9314);
    // One byte too long, one too short, a different sixth byte, and port 0, which counts as no
    // port.
    for (const char* bad :
         {"564C44507631931400", "564C4450763193", "564C445076320001", "564C445076310000"}) {
        const Bytes b = hex(bad);
        EXPECT_FALSE(VorloIdentity::datagramPort(b.data(), b.size())) << bad;
    }
}

TEST(VorloStatus, BlockAndLevels) {
    PeakMeter meter;
    EXPECT_EQ(meter.db(0), -120);
    // Left at half scale, right at full scale negative.
    const Bytes frames = hex("00400080"
                             "00000000");
    // Samples are 16-bit, low byte first: 0x4000 is 16384 of 32768, and 20 * log10(0.5) = -6.02
    // reads as -6. Scaled by 0.5 it becomes a quarter, -12.04, read as -12.
    meter.add(frames.data(), frames.size());
    EXPECT_EQ(meter.db(0), -6);
    EXPECT_EQ(meter.db(1), 0);
    meter.add(frames.data(), frames.size(), 0.5);
    EXPECT_EQ(meter.db(0), -6) << "a peak stays until reset";
    meter.reset();
    meter.add(frames.data(), frames.size(), 0.5);
    EXPECT_EQ(meter.db(0), -12);

    // Negative levels are stored in two's complement (-6 is FA, -120 is 88) and the rate in four
    // bytes, high one first (44100 is 0000AC44).
    const Bytes block = vorloStatusBlock({1, 100, -6, -120, 0x00010203}, {2, 63, 0, -1, 44100});
    EXPECT_EQ(toHex(block), "0164FA8800010203"
                            "0000000000000000"
                            "023F00FF0000AC44"
                            "0000000000000000");
}

TEST(WavFile, DataRoundTripAndRefusedFormats) {
    const std::string pcm("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    std::string back, error;
    ASSERT_TRUE(wavData(wavFile(pcm), back, error)) << error;
    EXPECT_EQ(back, pcm);

    // Overwrites bytes in place, so the file keeps its length and differs from a good one in a
    // single field: 22 is the channel count, 24 the sample rate, 34 the bits per sample, 40 the
    // data size.
    auto with = [&](size_t at, const std::string& bytes) {
        std::string file = wavFile(pcm);
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    const struct {
        std::string file;
        const char* why;
    } refused[] = {
        {with(22, std::string("\x01\x00", 2)), "mono"},
        {with(24, std::string("\x80\xBB\x00\x00", 4)), "48,000 Hz"},
        {with(34, std::string("\x08\x00", 2)), "8-bit"},
        {with(40, std::string("\xFF\x00\x00\x00", 4)), "data chunk past the end"},
        {wavFile(pcm).substr(0, 36), "no data chunk"},
        {"RIFX" + wavFile(pcm).substr(4), "not RIFF"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(wavData(r.file, back, error)) << r.why;
    }
}
