#include "modules/fs/FileOperations.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvant;
using orvant::test::put;
using orvant::test::slurp;
using orvant::test::TempHome;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child with a mount namespace of its own, so mounts it makes vanish with
// it. Returns the child's exit code, or -1 when the namespace cannot be made (no privilege).
int inOwnMountNamespace(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(255);
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            rc = 254;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return 253;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

int removalError(const std::string& path) {
    try {
        files::removeTree(path);
    } catch (const files::FileError& e) {
        return e.code();
    }
    return 0;
}

} // namespace

// The decision only looks, so it is safe to ask it about the real root.
TEST(FileRemoval, RefusalIsDecidedOnTheResolvedPath) {
    TempHome temp;
    std::string home = temp.path() + "/home";
    std::string t = temp.path() + "/tmp";
    fs::create_directories(t + "/folder/sub");
    fs::create_directory_symlink("/", t + "/root-link");
    fs::create_directory_symlink(home, t + "/home-link");
    struct Case {
        std::string path;
        int refusal;
    };
    const Case cases[] = {
        {"/", EPERM},
        {"//", EPERM},
        {"/./", EINVAL},
        {"/..", EINVAL},
        {"/proc", EBUSY}, // a mount point
        {t + "/root-link/.", EINVAL},
        {t + "/root-link/..", EINVAL},
        {t + "/root-link/proc", EBUSY},
        {t + "/folder/../root-link/proc/", EBUSY},
        {t + "/root-link", 0}, // the link itself goes, not what it points to
        {t + "/root-link/", 0},
        {home, EPERM},
        {home + "///", EPERM},
        {home + "/../home", EPERM},
        {t + "/home-link/.", EINVAL},
        {t + "/folder/sub/..", EINVAL},
        {t + "/folder", 0},
        {t + "/folder/sub/", 0},
        {t + "/missing", ENOENT},
        {"", ENOENT},
        {t + "/missing/deeper", ENOENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::removalRefusal(c.path, home), c.refusal) << c.path;
}

// The whole removal of "/" runs chrooted into a throwaway folder, so even a refusal that
// failed could only empty that folder.
TEST(FileRemoval, TheRootIsNeverEmptied) {
    TempHome temp;
    std::string jail = temp.path() + "/jail";
    put(jail + "/etc/passwd", "root");
    put(jail + "/keep", "k");
    int rc = inOwnMountNamespace([&] {
        if (::chroot(jail.c_str()) != 0 || ::chdir("/") != 0)
            return 255;
        for (const char* path : {"/", "//", "/./", "/..", "/etc/.."})
            if (removalError(path) == 0)
                return 10;
        return fs::exists("/etc/passwd") && fs::exists("/keep") ? 0 : 11;
    });
    if (rc == -1)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(jail + "/etc/passwd"), "root");
    EXPECT_EQ(slurp(jail + "/keep"), "k");
}

TEST(FileRemoval, AMountBelowTheFolderRefusesTheWholeRemoval) {
    TempHome temp;
    std::string t = temp.path() + "/tmp";
    put(t + "/victim/a.txt", "a");
    put(t + "/victim/deep/b.txt", "b");
    fs::create_directories(t + "/victim/deep/inner");
    put(t + "/elsewhere/precious.txt", "p");
    int rc = inOwnMountNamespace([&] {
        std::string inner = t + "/victim/deep/inner";
        if (::mount((t + "/elsewhere").c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return 255;
        if (files::removalRefusal(t + "/victim", "") != EBUSY)
            return 10;
        if (files::removalRefusal(inner, "") != EBUSY)
            return 11;
        if (removalError(t + "/victim") != EBUSY || removalError(inner) != EBUSY)
            return 12;
        // Nothing went, not even what the walk would have reached first.
        if (slurp(t + "/victim/a.txt") != "a" || slurp(t + "/victim/deep/b.txt") != "b" ||
            slurp(inner + "/precious.txt") != "p")
            return 13;
        if (::umount(inner.c_str()) != 0)
            return 14;
        return removalError(t + "/victim") == 0 && !fs::exists(t + "/victim") ? 0 : 15;
    });
    if (rc == -1)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(t + "/elsewhere/precious.txt"), "p");
}
