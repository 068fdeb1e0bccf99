// The JACK port table that libjack locks into every client is given back after the open.
#include "platform/JackSharedMemory.h"
#include "JackServer.h"
#include "midi/JackMidiBackend.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

using namespace orvant;
using namespace orvant::test;

namespace {

struct Segment {
    std::size_t size = 0;
    std::size_t locked = 0;
    std::size_t resident = 0;
};

// The largest JACK segment of this process, from /proc/self/smaps (sizes in kB).
Segment largestJackSegment() {
    std::ifstream smaps("/proc/self/smaps");
    Segment best, current;
    bool inJack = false;
    std::string line;
    // Only a match at the very start of the line counts, so "Size:" doesn't also take
    // "KernelPageSize:" or "MMUPageSize:". stoul skips the padding and stops before " kB".
    auto field = [&](const char* name, std::size_t* out) {
        if (line.rfind(name, 0) == 0)
            *out = std::stoul(line.substr(std::string(name).size()));
    };
    // Field names can begin with a hex digit too, as the A of "AnonHugePages:" does, so a header
    // must also have a dash before its first space.
    while (std::getline(smaps, line)) {
        void* start = nullptr;
        std::size_t bytes = 0;
        // A mapping's first line starts with its address range; its fields follow.
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            // A mapping's fields are complete only once the next header turns up, so the finished
            // one is weighed here, before current is cleared.
            if (inJack && current.size > best.size)
                best = current;
            inJack = isJackSegment(line, &start, &bytes);
            current = Segment{};
            continue;
        }
        if (inJack) {
            field("Size:", &current.size);
            field("Rss:", &current.resident);
            field("Locked:", &current.locked);
        }
    }
    // No header follows the last mapping, so it is weighed after the loop. With no JACK segment at
    // all, the result stays all zeros.
    if (inJack && current.size > best.size)
        best = current;
    return best;
}

} // namespace

TEST(JackSharedMemory, TellsJackSegmentsFromOtherMappings) {
    struct Case {
        const char* line;
        bool jack;
        std::size_t bytes;
    };
    // The first range spans 0x665F000 bytes, about 102 MiB. The last two lines name a JACK segment
    // yet must be refused: one start address isn't hex, the other range ends before it begins.
    const Case cases[] = {
        {"7fc0159a1000-7fc01c000000 rw-s 00000000 00:1c 183    /dev/shm/jack-0-8", true,
         0x7fc01c000000 - 0x7fc0159a1000},
        {"7fc05068a000-7fc05068b000 rw-s 00000000 00:1c 199    /dev/shm/jack-0-11 (deleted)", true,
         0x1000},
        {"7fc040040000-7fc040082000 rw-s 00000000 00:1c 155    /dev/shm/jack_db-0/__db.003", false,
         0},
        {"7fc096889000-7fc096894000 r--p 00000000 fe:00 1488   /usr/lib/libjack.so.0.1.0", false,
         0},
        {"7f6013ffc000-7f60143c0000 rw-p 00000000 00:00 0", false, 0},
        {"zz-7fc01c000000 rw-s 00000000 00:1c 183    /dev/shm/jack-0-8", false, 0},
        {"7fc01c000000-7fc0159a1000 rw-s 00000000 00:1c 183    /dev/shm/jack-0-8", false, 0},
    };
    for (const auto& c : cases) {
        void* start = nullptr;
        std::size_t bytes = 0;
        EXPECT_EQ(isJackSegment(c.line, &start, &bytes), c.jack) << c.line;
        if (c.jack) {
            EXPECT_EQ(bytes, c.bytes) << c.line;
        }
    }
}

TEST(JackSharedMemory, TheOpenBackendHoldsThePortTableNeitherLockedNorWhole) {
    JackServer jack;
    ASSERT_TRUE(jack.running());
    auto backend = JackMidiBackend::connect(clientName("SharedMemory"));
    ASSERT_TRUE(backend);
    // Sizes are in kB, so the bound below is 8 MiB. It has to stop the test: with no table found,
    // the zeros would pass the check on locked memory.
    Segment table = largestJackSegment();
    // The port table holds a buffer for every port the server allows: many MiB.
    ASSERT_GT(table.size, 8u * 1024) << "no JACK port table mapped";
    EXPECT_EQ(table.locked, 0u);
    EXPECT_LT(table.resident, table.size / 2);
}
