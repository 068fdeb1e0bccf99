/*
 * Checks reading and writing of RIFF chunks through real files in a temporary home. Reading is
 * driven by a table: each file image is written out, opened, searched for its form and then for a
 * chunk inside that form, and the place where the contents start is compared. Writing builds a
 * small WAV, closes its chunks from the inside out, and compares the raw bytes before asking soxi
 * about the result.
 */
#include "audio/RiffFile.h"

#include "TempHome.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

using namespace orvant;
using namespace orvant::test;

namespace {

// Takes the lowest byte first, so the id's first character is the one held in bits 0 to 7.
std::string idText(FourCC id) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(id >> (8 * i));
    return s;
}

} // namespace

TEST(RiffFile, FindsChunksById) {
    struct Case {
        const char* what;
        std::string file;
        const char* form;
        const char* id;
        long contentsAt; // -1: not found
    };
    const std::string fmt = chunk("fmt ", std::string(16, 'f'));
    // A start counts 8 bytes per chunk header and 4 for the form type: 12 + 8 = 20 for the first
    // chunk. The odd chunk takes 8 + 3 + 1 = 12 bytes and moves fmt to 32. The AVI form is 36
    // bytes long, so data in the second form starts at 36 + 12 + 8 = 56.
    const Case cases[] = {
        {"first chunk", chunk("RIFF", "WAVE" + fmt), "WAVE", "fmt ", 20},
        {"after an odd chunk and its pad byte", chunk("RIFF", "WAVE" + chunk("junk", "abc") + fmt),
         "WAVE", "fmt ", 32},
        {"another form type first",
         chunk("RIFF", "AVI " + fmt) + chunk("RIFF", "WAVE" + chunk("data", "xy")), "WAVE", "data",
         56},
        {"only inside its parent", chunk("RIFF", "WAVE" + chunk("junk", "")) + fmt, "WAVE", "fmt ",
         -1},
        {"missing", chunk("RIFF", "WAVE" + fmt), "WAVE", "data", -1},
        {"no RIFF form", chunk("LIST", "WAVE" + fmt), "WAVE", "fmt ", -1},
        {"cut short", chunk("RIFF", "WAVE" + fmt).substr(0, 15), "WAVE", "fmt ", -1},
        {"empty file", "", "WAVE", "fmt ", -1},
    };
    TempHome home;
    for (const Case& c : cases) {
        const std::string path = home.path() + "/f.riff";
        put(path, c.file);
        auto file = RiffFile::open(path);
        ASSERT_TRUE(file) << c.what;
        RiffChunk riff, found;
        FourCC form = fourCC("WAVE");
        // The form bounds the second search, so a fmt chunk lying after its end must not be found.
        const bool ok = file->findRiff(form, riff) &&
                        file->findChunk(*reinterpret_cast<const FourCC*>(c.id), riff, found);
        EXPECT_EQ(ok ? found.start : -1, c.contentsAt) << c.what;
        if (ok) {
            EXPECT_EQ(idText(found.id), c.id) << c.what;
            // A successful search also leaves the file at the contents, ready to be read.
            EXPECT_EQ(file->position(), found.start) << c.what;
        }
    }
}

TEST(RiffFile, OpenRefusesWhatIsNotAFile) {
    TempHome home;
    EXPECT_FALSE(RiffFile::open(home.path() + "/missing.wav"));
    EXPECT_FALSE(RiffFile::open(home.path()));
}

TEST(RiffFile, ClosingChunksFixesSizesAndPadsOddOnes) {
    TempHome home;
    const std::string path = home.path() + "/w.wav";
    {
        auto file = RiffFile::create(path);
        ASSERT_TRUE(file);
        RiffChunk riff, fmt, data;
        ASSERT_TRUE(file->createChunk(fourCC("RIFF"), riff, fourCC("WAVE")));
        ASSERT_TRUE(file->createChunk(fourCC("fmt "), fmt));
        const std::string record =
            le16(1) + le16(1) + le32(44100) + le32(44100) + le16(1) + le16(8) + le16(0);
        ASSERT_TRUE(file->write(record.data(), record.size()));
        ASSERT_TRUE(file->closeChunk(fmt));
        ASSERT_TRUE(file->createChunk(fourCC("data"), data));
        ASSERT_TRUE(file->write("\x80\x90\xA0", 3));
        ASSERT_TRUE(file->closeChunk(data));
        // The outer chunk closes last, because its size covers both inner chunks with their
        // headers and the pad byte.
        ASSERT_TRUE(file->closeChunk(riff));
        EXPECT_EQ(data.size, 3u);
    }
    const std::string bytes = slurp(path);
    // The RIFF header and form type fill 12 bytes, so the size of fmt is at 16 and that of data at
    // 12 + 8 + 18 + 4 = 42. The pad byte counts in the RIFF size, 50 - 8 = 42, but not in the data
    // size of 3.
    ASSERT_EQ(bytes.size(), 12u + 8 + 18 + 8 + 3 + 1);
    EXPECT_EQ(bytes.substr(4, 4), le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    EXPECT_EQ(bytes.substr(16, 4), le32(18));
    EXPECT_EQ(bytes.substr(42, 4), le32(3));
    EXPECT_EQ(bytes.back(), '\0');
    // An independent reader agrees.
    EXPECT_EQ(shellOutput("soxi -s '" + path + "' 2>&1"), "3\n");
    EXPECT_EQ(shellOutput("soxi -r '" + path + "' 2>&1"), "44100\n");
}
