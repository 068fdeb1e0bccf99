#include "platform/RuntimeFolder.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvant;
using orvant::test::TempHome;
namespace fs = std::filesystem;

namespace {

std::string made(const std::string& path, mode_t mode, uid_t owner = ::geteuid()) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    return path;
}

} // namespace

TEST(RuntimeFolder, UsesTheRuntimeFolderOnlyWhenNoOneElseCanWriteThere) {
    TempHome home;
    std::string own = "orvant-" + std::to_string(::geteuid());
    std::string tmp = std::getenv("TMPDIR"); // TempHome points it into its folder

    std::string privateDir = made(home.path() + "/private", 0700);
    setenv("XDG_RUNTIME_DIR", privateDir.c_str(), 1);
    EXPECT_EQ(privateRuntimeFolder("orvant"), privateDir);

    // Shared: a folder of our own under it, made 0700.
    std::string shared = made(home.path() + "/shared", 01777);
    setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
    EXPECT_EQ(privateRuntimeFolder("orvant"), shared + "/" + own);
    struct stat info;
    ASSERT_EQ(::stat((shared + "/" + own).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Ours, but opened up: closed again rather than left or given up.
    ::chmod((shared + "/" + own).c_str(), 0777);
    EXPECT_EQ(privateRuntimeFolder("orvant"), shared + "/" + own);
    ASSERT_EQ(::stat((shared + "/" + own).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Planted under a shared folder: a link, or a folder of someone else; the temporary folder
    // takes over.
    for (int planted = 0; planted < 2; ++planted) {
        std::string other = made(home.path() + "/other" + std::to_string(planted), 01777);
        if (planted == 0)
            fs::create_directory_symlink(privateDir, other + "/" + own);
        else
            made(other + "/" + own, 0700, 65534);
        setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
        EXPECT_EQ(privateRuntimeFolder("orvant"), tmp + "/" + own) << planted;
    }

    // A runtime folder of another user, even one closed to others.
    setenv("XDG_RUNTIME_DIR", made(home.path() + "/theirs", 0700, 65534).c_str(), 1);
    EXPECT_FALSE(isPrivateFolder(home.path() + "/theirs", true));
    EXPECT_EQ(privateRuntimeFolder("orvant"), tmp + "/" + own);
    EXPECT_FALSE(isPrivateFolder(home.path() + "/group", true));
    EXPECT_FALSE(isPrivateFolder(made(home.path() + "/group", 0770), true));
}
