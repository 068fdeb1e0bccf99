/*
 * Remembers files of two kinds and reads their folders back, through the same object and through a
 * second one made with the same name.
 */
#include "platform/FolderMemory.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvant;
using orvant::test::TempHome;

// Each kind of file has its own last folder; a folder that is gone is not offered.
TEST(FolderMemory, RemembersTheFolderOfEachKind) {
    TempHome home;
    namespace fs = std::filesystem;
    const fs::path livesets = fs::path(home.path()) / "sets";
    const fs::path backups = fs::path(home.path()) / "backups";
    fs::create_directories(livesets);
    fs::create_directories(backups);
    FolderMemory memory("app");
    EXPECT_FALSE(memory.folderFor("lvx"));
    memory.remember("lvx", (livesets / "Gig.lvx").string());
    memory.remember("alb", (backups / "TK-30.alb").string());
    EXPECT_EQ(memory.folderFor("lvx"), livesets.string());
    EXPECT_EQ(FolderMemory("app").folderFor("LVX"), livesets.string()) << "kinds ignore case";
    EXPECT_EQ(memory.folderFor("alb"), backups.string());
    // A path that does not count must leave the earlier entry as it was, not clear it.
    memory.remember("lvx", "relative/name.lvx");
    EXPECT_EQ(memory.folderFor("lvx"), livesets.string()) << "only absolute paths count";
    // The entry was still offered just above, so only the folder's removal can empty the answer.
    fs::remove_all(livesets);
    EXPECT_FALSE(memory.folderFor("lvx"));
}
