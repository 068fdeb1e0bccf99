/*
 * Checks how an endpoint record is made from an interface path, written as JSON and read back, and
 * how names and paths are cut from port names. Writing and reading must agree, since a record read
 * from its own text has to equal the original.
 */
#include "midi/MIDIEndpointInfo.h"
#include "midi/RtMidiBackend.h"

#include <gtest/gtest.h>

using namespace orvant;

TEST(MIDIEndpointInfo, JsonTextHasTheFourKeysInOrder) {
    auto info = MIDIEndpointInfo::fromInterfacePath("TK-30:in");
    EXPECT_EQ(endpointText(info),
              R"({"MIDIDeviceNameKey":"TK-30","MIDIEndpointIndexKey":"TK-30:in",)"
              R"("MIDIEndpointUIDKey":"TK-30TK-30:in","MIDIEntityNameKey":"TK-30"})");
    EXPECT_EQ(endpointListText({}), "[]");
    // The library's escapes apply to paths.
    auto odd = MIDIEndpointInfo::fromInterfacePath("a\\b/c:d");
    // The backslash is doubled and the slash becomes "\/", and reading the text back restores
    // both.
    EXPECT_NE(endpointListText({odd}).find(R"("a\\b\/c:d")"), std::string::npos);
    EXPECT_EQ(MIDIEndpointInfo::fromText(endpointText(odd)), odd);
}

TEST(MIDIEndpointInfo, ReadingIsStrict) {
    // Text that isn't a JSON object, a missing key, and a number or null in place of a string all
    // raise the same error.
    const char* bad[] = {
        "",
        "not json",
        "[]",
        "null",
        R"("TK-30")",
        R"({"MIDIDeviceNameKey":"A","MIDIEntityNameKey":"A","MIDIEndpointUIDKey":"AA:b"})",
        R"({"MIDIDeviceNameKey":"A","MIDIEntityNameKey":"A","MIDIEndpointUIDKey":"AA:b",)"
        R"("MIDIEndpointIndexKey":0})",
        R"({"MIDIDeviceNameKey":null,"MIDIEntityNameKey":"A","MIDIEndpointUIDKey":"AA:b",)"
        R"("MIDIEndpointIndexKey":"A:b"})",
    };
    for (const char* text : bad)
        EXPECT_THROW(MIDIEndpointInfo::fromText(text), JsonKindError) << text;
    // An unknown key is ignored, and the values are taken as they stand: the entity "E" may differ
    // from the device "A".
    auto info = MIDIEndpointInfo::fromText(
        R"({"x":1,"MIDIDeviceNameKey":"A","MIDIEntityNameKey":"E","MIDIEndpointUIDKey":"AA:b",)"
        R"("MIDIEndpointIndexKey":"A:b"})");
    EXPECT_EQ(info, (MIDIEndpointInfo{"A", "E", "AA:b", "A:b"}));
}

TEST(MIDIEndpointInfo, ProductNameAndAlsaNumbers) {
    EXPECT_EQ(productNameOf("TK-30:TK-30 MIDI 1"), "TK-30");
    EXPECT_EQ(productNameOf("plain"), "plain");
    struct Case {
        const char* rtMidi;
        const char* path;
    };
    // The ending goes only if it is a space, digits, a colon and digits. "1:" lacks the second
    // number and "x1:0" has a letter, so both stay.
    const Case cases[] = {
        {"TK-30:TK-30 MIDI 1 24:0", "TK-30:TK-30 MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"A:B", "A:B"},
        {"A:B 1:", "A:B 1:"},
        {"A:B x1:0", "A:B x1:0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alsaInterfacePath(c.rtMidi), c.path) << c.rtMidi;
}
