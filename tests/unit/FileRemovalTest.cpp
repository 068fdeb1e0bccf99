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
        {temp.path(), EPERM}, // holds the home folder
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

TEST(FileRemoval, TheRootTheHomeFolderAndWhatHoldsItAreProtected) {
    struct Case {
        const char* place;
        const char* home;
        bool refused;
    } cases[] = {
        {"/", "/home/ann", true},
        {"/", "", true},
        {"/home", "/home/ann", true},
        {"/home/ann", "/home/ann", true},
        {"/root", "/root", true},
        {"/home/an", "/home/ann", false},
        {"/home/ann2", "/home/ann", false},
        {"/home/ann/music", "/home/ann", false},
        {"/home/bob", "/home/ann", false},
        {"/tmp", "", false},
        {"/etc", "/", false},
        {"/x", "/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::protectedPlace(c.place, c.home), c.refused) << c.place << " " << c.home;
}

// A move is refused where a removal is, and never fills the home folder's path. The decision
// only looks, so it is safe to ask it about real places.
TEST(FileRemoval, AMoveRefusesTheSamePlacesAndTheHomePathAsTarget) {
    TempHome temp;
    std::string home = temp.path() + "/home";
    std::string t = temp.path() + "/tmp";
    fs::create_directories(t + "/folder/sub");
    fs::create_directory_symlink(home, t + "/home-link");
    fs::create_directory_symlink("/", t + "/root-link");
    std::string gone = t + "/gone-home"; // a home folder that was moved away
    struct Case {
        std::string from, to, home;
        int refusal;
    };
    const Case cases[] = {
        {t + "/folder", t + "/new", home, 0},
        {t + "/folder/sub/", t + "/new/", home, 0},
        {home, t + "/new", home, EPERM},
        {home + "//", t + "/new", home, EPERM},
        {t + "/home-link/", t + "/new", home, 0}, // the link goes, the folder stays
        {temp.path(), t + "/new", home, EPERM},   // holds the home folder
        {"/", t + "/new", home, EPERM},
        {"/proc", t + "/new", home, EBUSY},
        {t + "/root-link/proc", t + "/new", home, EBUSY},
        {t + "/folder/..", t + "/new", home, EINVAL},
        {t + "/missing", t + "/new", home, ENOENT},
        {"", t + "/new", home, ENOENT},
        {t + "/folder", home, home, EPERM},
        {t + "/folder", home + "/", home, EPERM},
        {t + "/folder", temp.path(), home, EPERM},
        {t + "/folder", "/", home, EPERM},
        {t + "/folder", t + "/root-link/", home, 0}, // names the link, which exists
        {t + "/folder", t + "/folder/sub/..", home, EINVAL},
        {t + "/folder", "", home, ENOENT},
        {t + "/folder", gone, gone, EPERM},
        {t + "/folder", gone + "/", gone, EPERM},
        {t + "/folder", t + "/home-link/../tmp/gone-home", gone, EPERM},
        {t + "/folder", t + "/gone-home2", gone, 0},
        // The home folder known through a link: the link and the folder are both its home.
        {t + "/home-link", t + "/new", t + "/home-link", EPERM},
        {home, t + "/new", t + "/home-link", EPERM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files::moveRefusal(c.from, c.to, c.home), c.refusal)
            << c.from << " -> " << c.to << " (home " << c.home << ")";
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
