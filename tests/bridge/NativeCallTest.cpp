/*
 * Checks how a native module reads script arguments, returns results and turns C++ exceptions into
 * script errors. The fixture binds a small probe module to a fresh harness before each test;
 * script calls on $$probe reach invoke by method index, and the harness's eval gives the result
 * back as text. An exception that the script does not catch shows up as "throw:" and its message.
 */
#include "BridgeHarness.h"

#include "core/NativeCall.h"
#include "core/NativeException.h"

#include <gtest/gtest.h>

using namespace orvant;
using namespace orvant::test;

namespace {

// A module whose methods show how calls read arguments and fail.
class NativeCall_probe : public NativeCall {
public:
    // Each number here is the case that invoke runs for that name, so the two lists must change
    // together.
    explicit NativeCall_probe(NativeObjects& r) : NativeCall(r) {
        registerMethod("text", 0);
        registerMethod("nothing", 1);
        registerMethod("setThenThrow", 2);
        registerMethod("missingFile", 3);
        registerMethod("arrayLength", 4);
        registerMethod("kinds", 5);
        registerMethod("memberName", 6);
        registerMethod("count", 7);
    }
    std::string_view name() const override { return "probe"; }

protected:
    void invoke(int index, const NativeArguments& args, NativeResult& result) override {
        switch (index) {
        case 0:
            result.setString(args.text(0));
            break;
        case 1:
            break;
        case 2:
            // The result is set first on purpose: the throw has to discard it.
            result.setString("set");
            throw NativeException::withMessage("failed after set");
        case 3:
            throw NativeException(ENOENT);
        case 4:
            result.setInt(static_cast<int>(jsonArray(args.json(0)).size()));
            break;
        case 5:
            // Flags print as 0 or 1 and numbers with six decimals, so 2.5 reads "0,0,0,2.500000,".
            // The text comes last and is empty for arguments that are not strings.
            result.setString(std::to_string(args.boolean(0)) + "," +
                             std::to_string(args.integer(0)) + "," +
                             std::to_string(args.unsignedInt(0)) + "," +
                             std::to_string(args.number(0)) + "," + args.text(0));
            break;
        case 6:
            result.setString(jsonString(jsonMember(args.json(0), "name")));
            break;
        case 7:
            result.setUInt(static_cast<std::uint32_t>(args.size()));
            break;
        }
    }
};

struct Probe : ::testing::Test {
    BridgeHarness h;
    void SetUp() override {
        h.app().bindModule(h.main(), std::make_shared<NativeCall_probe>(h.registry()));
    }
};

} // namespace

TEST_F(Probe, MethodThatSetsNothingReturnsUndefined) {
    EXPECT_EQ(h.eval("$$probe.nothing() === undefined"), "true");
}

TEST_F(Probe, ThrowAfterSettingAResultGivesOnlyTheException) {
    // The start value 'none' keeps the outcomes apart: 'set' would mean that the result got
    // through, 'none' that neither it nor the exception was seen.
    EXPECT_EQ(h.eval("var r = 'none'; try { r = $$probe.setThenThrow(); } catch (e) { r = "
                     "'caught:' + e.message; } r"),
              "caught:failed after set");
}

TEST_F(Probe, SystemErrorTextAndOtherErrors) {
    // The message is the system's own text for ENOENT.
    EXPECT_EQ(h.eval("$$probe.missingFile()"), "throw:No such file or directory");
    EXPECT_EQ(h.eval("$$probe.arrayLength('[1,2,3]')"), "3");
    // Valid JSON of another kind, text that is not JSON, and a non-string argument.
    for (const char* arg : {"'{\"a\":1}'", "'[1,'", "17", "''"})
        EXPECT_EQ(h.eval(std::string("$$probe.arrayLength(") + arg + ")"), "throw:system exception")
            << arg;
    EXPECT_EQ(h.eval("$$probe.memberName('{\"name\":\"x\"}')"), "x");
    // A missing member and one of the wrong type fail alike.
    EXPECT_EQ(h.eval("$$probe.memberName('{\"other\":\"x\"}')"), "throw:system exception");
    EXPECT_EQ(h.eval("$$probe.memberName('{\"name\":3}')"), "throw:system exception");
    // The module stays usable after a failure.
    EXPECT_EQ(h.eval("$$probe.text('ok')"), "ok");
}

TEST_F(Probe, TextStopsAtNulAndNonStringsReadEmpty) {
    EXPECT_EQ(h.eval("$$probe.text('ab\\u0000cd')"), "ab");
    // The characters take two, three and four bytes in UTF-8; the last is a surrogate pair in the
    // script and must arrive as one code point.
    EXPECT_EQ(h.eval("$$probe.text('\\u00e9\\u6f22\\ud83c\\udfb8')"), "\u00e9\u6f22\U0001F3B8");
    for (const char* arg : {"5", "true", "null", "undefined", "{}", "['a']"})
        EXPECT_EQ(h.eval(std::string("$$probe.text(") + arg + ")"), "") << arg;
}

TEST_F(Probe, ArgumentKinds) {
    struct Case {
        const char* arg;
        const char* reading; // boolean,integer,unsigned,number,text
    };
    // A value that does not fit a reading gives 0 rather than being rounded or wrapped: 2.5 is no
    // integer, -1 no unsigned, and 2147483648, one past the signed maximum, is read as unsigned
    // but not as integer. Kinds are not converted either, so true is not 1 and '7' is not 7.
    const Case cases[] = {
        {"true", "1,0,0,0.000000,"},
        {"1", "0,1,1,1.000000,"},
        {"-1", "0,-1,0,-1.000000,"},
        {"2.5", "0,0,0,2.500000,"},
        {"4294967295", "0,0,4294967295,4294967295.000000,"},
        {"2147483648", "0,0,2147483648,2147483648.000000,"},
        {"'7'", "0,0,0,0.000000,7"},
        {"NaN", "0,0,0,nan,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(h.eval(std::string("$$probe.kinds(") + c.arg + ")"), c.reading) << c.arg;
}

TEST_F(Probe, ArgumentsAreCountedAsPassed) {
    EXPECT_EQ(h.eval("$$probe.count()"), "0");
    // An explicit undefined counts, so a method can tell it from an argument left out.
    EXPECT_EQ(h.eval("$$probe.count(undefined)"), "1");
    EXPECT_EQ(h.eval("$$probe.count(1, 2, 3)"), "3");
}
