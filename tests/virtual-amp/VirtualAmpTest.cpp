/*
 * Tests a software amplifier together with the parts it is built on. AddressMap describes the
 * parameter blocks and their initial values, ParameterMemory holds the bytes, and VirtualAmp
 * answers complete system exclusive messages from them. SysExAssembler makes complete messages out
 * of pieces, and MidiInputModel decides whether incoming bytes still fit the input buffer. The
 * tests write addresses in seven-bit notation, seven used bits in each byte, and the helpers
 * convert them with toLinear before building a message.
 */
#include "VirtualAmp.h"
#include "AddressMap.h"
#include "MidiInputModel.h"
#include "ParameterMemory.h"
#include "SysExAssembler.h"

#include <gtest/gtest.h>

using namespace tk30;

namespace {

// Loaded on first use and kept until the program ends, so the block pointers and references that
// tests take from it stay valid.
const AddressMap& realMap() {
    static const AddressMap map = AddressMap::load(TK30_ADDRESS_MAP);
    return map;
}

// Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a function
// returning Bytes cannot do.
Bytes hex(const std::string& text) {
    Bytes out;
    EXPECT_TRUE(fromHex(text, out)) << text;
    return out;
}

// True when the bytes between the command byte and F7 add up to a multiple of 128.
bool checksumHolds(const Bytes& m) {
    // The checksum byte is part of the sum; only F7 is left out. For the data 7F000000 00000001
    // the sum is 128, so the checksum is 00 and the test holds.
    unsigned sum = 0;
    for (size_t i = kHeaderLength + 1; i + 1 < m.size(); ++i) {
        sum += m[i];
    }
    return sum % 128 == 0;
}

// The device number goes into the message as given, so a test can address another amplifier than
// the default one.
Bytes request(uint32_t sevenBit, uint32_t size, uint8_t device = kDefaultDeviceId) {
    return dataRequest(device, toLinear(sevenBit), size);
}

Bytes set(uint32_t sevenBit, const std::string& data, uint8_t device = kDefaultDeviceId) {
    return dataSet(device, toLinear(sevenBit), hex(data));
}

// The data of the one data set in replies, after checking its frame.
std::string dataOf(const std::vector<Bytes>& replies, uint32_t sevenBit) {
    EXPECT_EQ(replies.size(), 1u);
    // The check above does not end the function, and reading the first element of an empty vector
    // would be undefined.
    if (replies.size() != 1) {
        return {};
    }
    const Bytes& m = replies[0];
    EXPECT_TRUE(checksumHolds(m)) << toHex(m);
    EXPECT_EQ(m[kHeaderLength], kDT1);
    // Puts the four address bytes together with eight bits each, not seven, so the result compares
    // directly with the notation the tests use.
    uint32_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        at = at << 8 | m[kHeaderLength + 1 + i];
    }
    EXPECT_EQ(at, sevenBit);
    // The data starts after the command byte and four address bytes and stops before the checksum
    // and F7.
    return toHex(Bytes(m.begin() + kHeaderLength + 5, m.end() - 2));
}

} // namespace

TEST(SysEx, SevenBitNotationAndChecksum) {
    // The top byte stands above three groups of seven bits, hence the shift by 21.
    EXPECT_EQ(toLinear(0x31000000), 0x31u << 21);
    // 0x70 + 0x10 in the second byte passes 0x7F and must carry into the top byte, giving
    // 0x31000000. Adding in seven-bit notation would give 0x30800000, which is no valid address,
    // so sums are made on linear addresses.
    EXPECT_EQ(toSevenBit(toLinear(0x30700000) + toLinear(0x00100000)), 0x31000000u);
    EXPECT_EQ(toSevenBit(toLinear(0x7F000001)), 0x7F000001u);
    // The checksum fills the sum up to the next multiple of 128. 7F + 01 + 05 is 133, 5 over 128,
    // so 123 or 0x7B is missing; a sum that is already a multiple gives 0.
    const struct {
        const char* bytes;
        uint8_t sum;
    } cases[] = {{"7F000001", 0x00},
                 {"30000000"
                  "00000010",
                  0x40},
                 {"7F00010000"
                  "05",
                  0x7B},
                 {"", 0x00}};
    for (const auto& c : cases) {
        const Bytes b = hex(c.bytes);
        EXPECT_EQ(checksum(b.data(), b.size()), c.sum) << c.bytes;
    }
    // Fixes the whole frame of a request: header, command 11, four address bytes, four size bytes,
    // checksum and F7.
    EXPECT_EQ(toHex(dataRequest(0x10, toLinear(0x7F000000), 1)),
              "F07D10000000021E117F0000000000000100F7");
}

TEST(AddressMapTest, BlocksAndInitialImageOfTheSharedMap) {
    const AddressMap& map = realMap();
    EXPECT_EQ(map.blocks().size(), 1u + 3 + 2 + 29 * 18);
    // Patches lie 0x00100000 apart. PATCH(3) is at 0x30300000, so PATCH(8) is the first whose
    // address carries into the top byte.
    const MapBlock* name8 = map.find("PATCH(8)%PATCH_COM");
    ASSERT_NE(name8, nullptr);
    EXPECT_EQ(toSevenBit(name8->address), 0x31000000u);
    const MapBlock* drive = map.find("PATCH(28)%DRIVE");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(toSevenBit(drive->address), 0x33421000u);
    // Address plus size is the first address after the block, and nothing follows this one, so the
    // lookup must give null and not the block itself.
    EXPECT_EQ(map.blockAt(drive->address + drive->size), nullptr);

    const MapBlock* sys = map.find("SYSTEM%SYS");
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->size, 45u);
    EXPECT_EQ(sys->initial[0], 5);       // tuner pitch
    EXPECT_EQ(sys->initial[3], 20);      // global EQ low gain 0 with offset 20
    EXPECT_EQ(sys->initial[0x20], 0x03); // USB mix level 50 as two nibbles
    EXPECT_EQ(sys->initial[0x21], 0x02);
    const MapBlock* delay = map.find("PATCH%DELAY");
    ASSERT_NE(delay, nullptr);
    // The number is stored as four bytes with one hexadecimal digit each, highest first: 435 is
    // 0x01B3.
    EXPECT_EQ(toHex(Bytes(delay->initial.begin() + 1, delay->initial.begin() + 5)),
              "00010B03"); // 435
    const MapBlock* name = map.find("TEMP_COM%PATCH_COM");
    ASSERT_NE(name, nullptr);
    // The name fills its 16 bytes with spaces and has no terminating zero, so it is built from the
    // two ends of the data.
    EXPECT_EQ(std::string(name->initial.begin(), name->initial.end()), "INIT MEMORY     ");
}

TEST(AddressMapTest, BrokenMapsAreRefused) {
    // In order: text that is no JSON, a document with an x after its end, a block larger than its
    // only parameter, a block smaller than its only parameter, and a child naming a group that
    // does not exist.
    const char* broken[] = {
        "not json",
        R"({"root": [], "groups": {}})"
        "x",
        R"({"root": [{"name": "A", "addr": "0x10000000", "child": "A"}], "groups": {"A": [
            {"name": "B", "addr": "0x0000", "size": 2, "child": [
              {"addr": "0x0000", "size": "INTEGER1x7", "ofs": 0, "init": 0, "name": "P"}]}]}})",
        R"({"root": [{"name": "A", "addr": "0x10000000", "child": "A"}], "groups": {"A": [
            {"name": "B", "addr": "0x0000", "size": 1, "child": [
              {"addr": "0x0000", "size": "INTEGER2x4", "ofs": 0, "init": 0, "name": "P"}]}]}})",
        R"({"root": [{"name": "A", "addr": "0x10000000", "child": "MISSING"}], "groups": {}})",
    };
    for (const char* text : broken) {
        EXPECT_THROW(AddressMap::parse(text), std::exception) << text;
    }
}

TEST(Memory, TextFormRoundTripsAndRejectsJunk) {
    ParameterMemory memory(realMap());
    memory.write(toLinear(0x30300000), hex("41424344"));
    memory.write(toLinear(0x20000029), hex("0708"));
    ParameterMemory copy(realMap());
    std::string error;
    ASSERT_TRUE(copy.load(memory.save(), error)) << error;
    EXPECT_EQ(copy.save(), memory.save());
    // Reads the bytes directly, because two equal texts alone would also result if saving left the
    // written values out.
    EXPECT_EQ(toHex(copy.read(toLinear(0x30300000), 4)), "41424344");
    // G is no hexadecimal digit, and the address in the next line has six digits and not eight.
    EXPECT_FALSE(copy.load("30300000 4G\n", error));
    EXPECT_FALSE(copy.load("303000 41\n", error));
}

TEST(Amp, IdentityRepliesOnlyToItsOwnOrAnyDevice) {
    VirtualAmp amp(realMap(), {});
    // 7F in the third byte addresses any device, and the reply carries the amplifier's own number
    // 10 there. If there is no reply, at(0) throws and the test fails without reading past the
    // end.
    EXPECT_EQ(toHex(amp.receive(hex("F07E7F0601F7")).at(0)), "F07E100602"
                                                             "7D1E04"
                                                             "000000010000F7");
    EXPECT_EQ(amp.receive(hex("F07E100601F7")).size(), 1u);
    EXPECT_TRUE(amp.receive(hex("F07E110601F7")).empty());

    AmpOptions other;
    other.deviceId = 0x11;
    VirtualAmp eleven(realMap(), other);
    // Two characters are one byte, so this picks the third byte, the device number.
    EXPECT_EQ(toHex(eleven.receive(hex("F07E7F0601F7")).at(0)).substr(4, 2), "11");
    // Data requests follow the same number: one for device 10 is ignored by device 11.
    EXPECT_TRUE(eleven.receive(request(0x7F000000, 1, 0x10)).empty());
    EXPECT_EQ(toHex(eleven.receive(request(0x7F000000, 1, 0x11)).at(0)).substr(4, 2), "11");

    AmpOptions mute;
    mute.identity = false;
    EXPECT_TRUE(VirtualAmp(realMap(), mute).receive(hex("F07E7F0601F7")).empty());
}

TEST(Amp, RequestsAreAnsweredFromMemoryAndDataSetsStored) {
    VirtualAmp amp(realMap(), {});
    EXPECT_EQ(dataOf(amp.receive(request(0x30000000, 16)), 0x30000000),
              toHex(Bytes({'I', 'N', 'I', 'T', ' ', 'M', 'E', 'M', 'O', 'R', 'Y', ' ', ' ', ' ',
                           ' ', ' '})));
    EXPECT_TRUE(amp.receive(set(0x30003002, "050607")).empty()); // not echoed
    EXPECT_EQ(dataOf(amp.receive(request(0x30003002, 3)), 0x30003002), "050607");

    Bytes bad = set(0x30003002, "010101");
    // The byte before F7 is the checksum; changing one of its bits makes the message invalid while
    // address and data stay intact. The read below shows that nothing was stored.
    bad[bad.size() - 2] ^= 1;
    EXPECT_TRUE(amp.receive(bad).empty());
    EXPECT_EQ(dataOf(amp.receive(request(0x30003002, 3)), 0x30003002), "050607");
    // A request whose header is not the amplifier's own, with 41 and not 7D as its second byte,
    // gets no reply.
    EXPECT_TRUE(amp.receive(hex("F041100000000211300000000000000140F7")).empty());
}

TEST(Amp, OnlyRequestsInsideOneBlockAreAnswered) {
    const MapBlock* sys = realMap().find("SYSTEM%SYS"); // 45 bytes
    const MapBlock* drive = realMap().find("PATCH(28)%DRIVE");
    ASSERT_TRUE(sys && drive);
    const uint32_t sysAt = toSevenBit(sys->address);
    // Offset 44 is the last of 45 bytes. It is added to the linear address and converted
    // afterwards, so that a carry comes out right.
    const uint32_t lastOfSys = toSevenBit(sys->address + 44);
    const struct {
        const char* what;
        uint32_t address;
        uint32_t size;
        bool answered;
    } cases[] = {
        {"a whole block", sysAt, 45, true},
        {"the last byte of a block", lastOfSys, 1, true},
        {"one byte past a block's end", lastOfSys, 2, false},
        {"the whole block and one more", sysAt, 46, false},
        {"size 0", sysAt, 0, false},
        {"the last block of the map", toSevenBit(drive->address), drive->size, true},
        {"just after the last block", toSevenBit(drive->address + drive->size), 1, false},
        {"outside the map", 0x40000000, 1, false},
        {"between two blocks", toSevenBit(sys->address + 45), 1, false},
        {"a status value", 0x7F000502, 1, true},
        {"the tuner status", 0x7F000300, 6, true},
        {"more than the tuner status", 0x7F000300, 7, false},
        {"next to a status value", 0x7F000503, 1, false},
    };
    VirtualAmp amp(realMap(), {});
    long refused = 0;
    for (const auto& c : cases) {
        const std::vector<Bytes> replies = amp.receive(request(c.address, c.size));
        EXPECT_EQ(replies.size(), c.answered ? 1u : 0u) << c.what;
        if (c.answered && replies.size() == 1) {
            // Beside the header and the data, a reply has seven bytes: command, four of address,
            // checksum and F7.
            EXPECT_EQ(replies[0].size(), kHeaderLength + 7 + c.size) << c.what;
        }
        refused += c.answered ? 0 : 1;
    }
    // Each request left unanswered for its address or size counts once, and answered ones do not
    // count.
    EXPECT_EQ(amp.refused(), refused);

    AmpOptions lenient;
    lenient.lenient = true;
    VirtualAmp old(realMap(), lenient);
    // With lenient set, a request across the end of a block is answered and the byte beyond it
    // reads as 00. The substr skips the first byte, which still belongs to the block.
    EXPECT_EQ(dataOf(old.receive(request(lastOfSys, 2)), lastOfSys).substr(2), "00");
    EXPECT_EQ(dataOf(old.receive(request(0x40000000, 1)), 0x40000000), "00");
}

TEST(Amp, ClaimHeldLevelAndStatus) {
    AmpOptions options;
    options.level = 2;
    options.battery = 4;
    VirtualAmp amp(realMap(), options);
    EXPECT_EQ(dataOf(amp.receive(request(0x7F000000, 1)), 0x7F000000), "02");
    // This address can be written and read back, so 01 and then 00 must both be seen as long as
    // the amplifier is not held.
    amp.receive(set(0x7F000001, "01"));
    EXPECT_EQ(dataOf(amp.receive(request(0x7F000001, 1)), 0x7F000001), "01");
    amp.receive(set(0x7F000001, "00"));
    EXPECT_EQ(dataOf(amp.receive(request(0x7F000001, 1)), 0x7F000001), "00");
    EXPECT_EQ(dataOf(amp.receive(request(0x7F000502, 1)), 0x7F000502), "04");
    EXPECT_EQ(dataOf(amp.receive(request(0x7F000700, 1)), 0x7F000700), "00");
    // Changed on the running amplifier. While held is set, writing 00 does not release the claim
    // and the address goes on reading 01.
    amp.options().held = true;
    amp.receive(set(0x7F000001, "00"));
    EXPECT_EQ(dataOf(amp.receive(request(0x7F000001, 1)), 0x7F000001), "01");
}

TEST(Amp, PatchWriteSelectAndInit) {
    VirtualAmp amp(realMap(), {});
    amp.receive(set(0x30000000, "4C454144")); // "LEAD" into the temporary patch name
    amp.receive(set(0x30003000, "09"));
    // Copies the temporary patch to a stored one. The number counts from 0, so 0002 means PATCH(3)
    // at 0x30300000, and offset 0x3000 of the temporary patch ends up at 0x30303000. The reply
    // repeats the address and data of the command.
    EXPECT_EQ(dataOf(amp.receive(set(0x7F000104, "0002")), 0x7F000104), "0002");
    EXPECT_EQ(toHex(amp.memory().read(toLinear(0x30300000), 4)), "4C454144"); // PATCH(3)
    EXPECT_EQ(toHex(amp.memory().read(toLinear(0x30303000), 1)), "09");

    // Resets the temporary patch only; the selection below still finds the name stored in
    // PATCH(3).
    EXPECT_EQ(dataOf(amp.receive(set(0x7F000106, "0000")), 0x7F000106), "0000");
    EXPECT_EQ(toHex(amp.memory().read(toLinear(0x30000000), 4)), "494E4954"); // "INIT"

    // A selection is reported at address 0 with a single byte, not at the address of the command.
    EXPECT_EQ(dataOf(amp.receive(set(0x7F000100, "0002")), 0x00000000), "02");
    EXPECT_EQ(amp.currentPatch(), 2);
    // Selecting copies the stored patch back, so LEAD replaces the INIT of the step before.
    EXPECT_EQ(toHex(amp.memory().read(toLinear(0x30000000), 4)), "4C454144");
    EXPECT_TRUE(amp.receive(set(0x7F000100, "001C")).empty()); // no patch 28

    amp.receive(set(0x7F010103, "01"));
    EXPECT_EQ(amp.taps(), 1);
}

TEST(Amp, OwnChangesAreNotifiedAndTheTunerReportsWhileOn) {
    VirtualAmp amp(realMap(), {});
    // A change made at the amplifier itself returns the message that reports it, whereas a data
    // set from outside is stored without a reply.
    EXPECT_EQ(dataOf(amp.setParameter(0x30003001, hex("10")), 0x30003001), "10");
    EXPECT_TRUE(amp.setParameter(0x7E000000, hex("10")).empty()); // outside the map
    EXPECT_EQ(dataOf(amp.selectPatch(5), 0x00000000), "05");
    EXPECT_EQ(dataOf(amp.setBattery(2), 0x7F000502), "02");
    EXPECT_EQ(dataOf(amp.setWireless(true), 0x7F000700), "01");

    // The tuner is still off, so time passing gives no report until 01 is written to its address.
    EXPECT_TRUE(amp.tick(1000).empty());
    amp.receive(set(0x7F000002, "01"));
    amp.setTunerInput(57, 4990, false);
    // Note 57 is 0x39. 4990 is 0x137E and is sent as the four digits 01 03 07 0E. The last byte is
    // the false given above.
    EXPECT_EQ(dataOf(amp.tick(1000), 0x7F000300), "39"
                                                  "0103070E"
                                                  "00");
    // 50 ms after the last report is too early, while the 100 ms of the next line are enough.
    EXPECT_TRUE(amp.tick(1050).empty());
    EXPECT_EQ(amp.tick(1100).size(), 1u);
    EXPECT_EQ(dataOf(amp.setRunningMode(0), 0x7F000002), "00");
    EXPECT_TRUE(amp.tick(2000).empty());
}

TEST(Amp, MisbehaviourSwitches) {
    AmpOptions options;
    // Ignores the first request for this address and then answers as usual.
    options.drops[0x7F000001] = 1;
    // Counts all received messages, including the dropped one: the first is dropped, the second
    // and third are answered, and the fourth meets silence.
    options.silentAfter = 3;
    VirtualAmp amp(realMap(), options);
    EXPECT_TRUE(amp.receive(request(0x7F000001, 1)).empty());  // dropped once
    EXPECT_EQ(amp.receive(request(0x7F000001, 1)).size(), 1u); // then answered
    EXPECT_EQ(amp.receive(hex("F07E7F0601F7")).size(), 1u);
    EXPECT_TRUE(amp.receive(hex("F07E7F0601F7")).empty()); // silent from the 4th message on
    amp.receive(set(0x7F000002, "01"));
    // Silence covers reports the amplifier would send by itself, not just replies.
    EXPECT_TRUE(amp.tick(5000).empty());
}

// The buffer holds 256 bytes and empties at 320 microseconds a byte. After 176 bytes, a second
// piece of 176 needs 96 to leave, which takes 30,720 microseconds: at 30,000 it is refused, at
// 32,000 it fits. In the flood, 13 requests of 19 bytes make 247, and a fourteenth would make 266.
// With the clock stepping back, 200 + 100 is too much because nothing has left.
TEST(Input, TakesMessagesAtCableRateIntoItsBuffer) {
    // 3,125 bytes a second: 100 bytes leave the buffer in 32 ms.
    const struct {
        const char* what;
        std::vector<std::pair<size_t, uint64_t>> pieces; // bytes, at microseconds
        std::vector<bool> taken;
    } cases[] = {
        {"paced like the editor: transmission time and 20 ms",
         {{176, 0}, {19, 56320 + 20000}, {19, 56320 + 20000 + 6080 + 20000}},
         {true, true, true}},
        {"a full buffer at once", {{256, 0}}, {true}},
        {"more than the buffer at once", {{257, 0}}, {false}},
        {"two large messages together", {{176, 0}, {176, 0}}, {true, false}},
        {"the second just before there is room", {{176, 0}, {176, 30000}}, {true, false}},
        {"the second once there is room", {{176, 0}, {176, 32000}}, {true, true}},
        {"a flood of small requests",
         {{19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0},
          {19, 0}},
         {true, true, true, true, true, true, true, true, true, true, true, true, true, false,
          false}},
        {"a clock that steps back counts no time", {{200, 1000}, {100, 500}}, {true, false}},
    };
    for (const auto& c : cases) {
        MidiInputModel input;
        long dropped = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(input.accept(c.pieces[i].first, c.pieces[i].second), c.taken[i])
                << c.what << ", piece " << i;
            dropped += c.taken[i] ? 0 : 1;
        }
        EXPECT_EQ(input.dropped(), dropped) << c.what;
        // A refused piece must not count towards the peak, or the peak would exceed the capacity.
        EXPECT_LE(input.peak(), input.capacity()) << c.what;
    }
    // A capacity of 0 means no limit.
    MidiInputModel unlimited(0);
    EXPECT_TRUE(unlimited.accept(100000, 0));
    EXPECT_TRUE(unlimited.accept(100000, 0));
}

TEST(Assembler, DiscardDropsTheMessageBeingCollected) {
    std::vector<std::string> out;
    SysExAssembler assembler([&](const Bytes& m) { out.push_back(toHex(m)); });
    // Leaves a message open. Without the discard, the next piece would complete it as
    // F07D10000203F7, a message nobody sent.
    assembler.feed(hex("F07D1000"));
    assembler.discard();           // the middle piece was lost
    assembler.feed(hex("0203F7")); // the rest of it is no message
    assembler.feed(hex("F07D1001F7"));
    EXPECT_EQ(out, (std::vector<std::string>{"F07D1001F7"}));
}

// F8 arrives inside a system exclusive and is passed on at once, ahead of the message around it,
// which still completes without it. The second system exclusive is cut off by status byte 90 and
// dropped, so the F7 arriving last has nothing to end and gives no message.
TEST(Assembler, CollectsPiecesAndPassesRealTimeBytes) {
    std::vector<std::string> out;
    SysExAssembler assembler([&](const Bytes& m) { out.push_back(toHex(m)); });
    assembler.feed(hex("F07D10"));
    assembler.feed(hex("00F8"));
    assembler.feed(hex("0102F7903C7F"));
    assembler.feed(hex("F00102903C00C005"));
    assembler.feed(hex("F7"));
    EXPECT_EQ(out, (std::vector<std::string>{"F8", "F07D10000102F7", "903C7F", "903C00", "C005"}));
}
