/*
 * Checks how a VorloDevice is read from the fixed-size binary reply of an amplifier and how it is
 * turned into JSON and back. The tests start from the well-formed Reply, mostly spoil one thing at
 * a time, and expect fromReply to give no device or fromJson to throw. The device's address comes
 * from the peer argument, not from the reply's bytes.
 */
#include "net/VorloDevice.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

using namespace orvant;

namespace {

// The port is big endian: 0x24 0x62 is 36 * 256 + 98 = 9314. Bytes 8 to 11 are the serial part of
// the uid, printed as eight hex digits after the text at 36: TK30NET1-0012ABCD.
struct Reply {
    std::uint8_t bytes[VorloDevice::kReplySize] = {};
    Reply() {
        std::memcpy(bytes, "VLDPv1", 6);
        bytes[6] = 0x24; // control port 9314
        bytes[7] = 0x62;
        bytes[8] = 0x00;
        bytes[9] = 0x12;
        bytes[10] = 0xAB;
        bytes[11] = 0xCD;
        bytes[12] = 3; // caps
        bytes[13] = 7;
        bytes[14] = 1;
        text(20, "Tarvik");
        text(36, "TK30NET1"); // fills its 8 bytes: no NUL
        text(44, "1.04");
        text(52, "TK-30");
    }
    // Copies no terminator; a shorter text ends at the zeros already in the array. TK30NET1 runs
    // right up to the version at 44, so the reader has to stop by field width.
    void text(std::size_t at, const char* s) { std::memcpy(bytes + at, s, std::strlen(s)); }
};

// In network byte order, as a socket address holds it.
const std::uint32_t kPeer = htonl(0x7F000001);

} // namespace

TEST(VorloDevice, AReplyGivesTheDeviceRecord) {
    Reply reply;
    auto device = VorloDevice::fromReply(reply.bytes, kPeer);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->address, "127.0.0.1");
    EXPECT_EQ(device->port, 9314);
    EXPECT_EQ(device->uid, "TK30NET1-0012ABCD");
    EXPECT_EQ(device->caps, 3);
    EXPECT_EQ(device->image, 7);
    EXPECT_EQ(device->status, 1);
    EXPECT_EQ(device->manufacturer, "Tarvik");
    EXPECT_EQ(device->version, "1.04");
    EXPECT_EQ(device->name, "TK-30");
}

TEST(VorloDevice, RepliesThatDescribeNoReachableDeviceAreDropped) {
    struct Case {
        const char* what;
        // Changes a fresh good reply in one respect, so a failure points at one check. The last
        // case leaves the reply alone and passes a zero peer address instead.
        void (*spoil)(Reply&);
        std::uint32_t peer;
    } cases[] = {
        {"tag", [](Reply& r) { r.bytes[0] = 'X'; }, kPeer},
        {"version", [](Reply& r) { r.bytes[5] = '2'; }, kPeer},
        {"port 0", [](Reply& r) { r.bytes[6] = r.bytes[7] = 0; }, kPeer},
        {"caps 0", [](Reply& r) { r.bytes[12] = 0; }, kPeer},
        {"no address", [](Reply&) {}, 0},
    };
    for (const auto& c : cases) {
        Reply reply;
        c.spoil(reply);
        EXPECT_FALSE(VorloDevice::fromReply(reply.bytes, c.peer)) << c.what;
    }
}

TEST(VorloDevice, TextFieldsEndAtNulAndBadBytesAreMended) {
    Reply reply;
    // Clears the old name first: the new one is a byte shorter than TK-30, and the leftover 0
    // would otherwise follow it.
    std::memset(reply.bytes + 52, 0, 16);
    reply.text(52, "Amp\xff");
    std::memset(reply.bytes + 20, 'M', 16); // a full field with no NUL
    auto device = VorloDevice::fromReply(reply.bytes, kPeer);
    ASSERT_TRUE(device);
    // 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(device->name, "Amp\xEF\xBF\xBD");
    EXPECT_EQ(device->manufacturer, std::string(16, 'M'));
}

TEST(VorloDevice, JsonHasTheNineKeysAndIsReadBackStrictly) {
    Reply reply;
    VorloDevice device = *VorloDevice::fromReply(reply.bytes, kPeer);
    std::string text = writeJson(device.toJson());
    EXPECT_EQ(text, "{\"VorloDeviceAddressKey\":\"127.0.0.1\",\"VorloDeviceCapsKey\":3,"
                    "\"VorloDeviceImageKey\":7,\"VorloDeviceManufacturerKey\":\"Tarvik\","
                    "\"VorloDeviceNameKey\":\"TK-30\",\"VorloDevicePortNoKey\":9314,"
                    "\"VorloDeviceStatusKey\":1,\"VorloDeviceUIDKey\":\"TK30NET1-0012ABCD\","
                    "\"VorloDeviceVersionKey\":\"1.04\"}");
    EXPECT_EQ(VorloDevice::fromJson(parseJson(text)), device);

    const char* spoiled[] = {"VorloDeviceAddressKey", "VorloDevicePortNoKey", "VorloDeviceUIDKey",
                             "VorloDeviceCapsKey", "VorloDeviceNameKey"};
    for (const char* key : spoiled) {
        Json missing = device.toJson();
        missing.erase(key);
        EXPECT_THROW(VorloDevice::fromJson(missing), JsonKindError) << "without " << key;
        Json wrong = device.toJson();
        // Swaps the kind of the value: a string becomes the number 1, and a number becomes the
        // string "1", which must not be converted quietly.
        wrong[key] = wrong[key].is_string() ? Json(1) : Json("1");
        EXPECT_THROW(VorloDevice::fromJson(wrong), JsonKindError) << "wrong kind of " << key;
    }
    Json fraction = device.toJson();
    // Still a JSON number, but not a whole one; it has to be refused, not cut to 9314.
    fraction["VorloDevicePortNoKey"] = 9314.5;
    EXPECT_THROW(VorloDevice::fromJson(fraction), JsonKindError);
    EXPECT_THROW(VorloDevice::fromJson(parseJson("[]")), JsonKindError);
    EXPECT_THROW(VorloDevice::fromJson(parseJson("not json")), JsonKindError);
}
