/*
 * Checks that replacing a file atomically survives the death of the writer. A forked child is
 * killed partway through overwriting a small file, and the parent then finds the partial temporary
 * beside the untouched original. The cleanup must remove that one entry and spare everything else
 * in the folder, lookalike names included. A final write that succeeds must replace the content
 * and leave the listing unchanged.
 */
#include "platform/AtomicFile.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvant;
using orvant::test::put;
using orvant::test::slurp;
using orvant::test::TempHome;
namespace fs = std::filesystem;

namespace {

std::set<std::string> names(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.insert(entry.path().filename().string());
    return found;
}

} // namespace

TEST(AtomicFile, AWriteKilledMidWayLeavesATemporaryThatTheNextStartRemoves) {
    TempHome home;
    std::string folder = home.path() + "/store";
    put(folder + "/registry.ini", "[sz]\nkept=1\n");
    // The user's own files, some of them named much like ours.
    for (const char* name : {"notes.txt.Ab3dE9", ".hidden", ".x.orvant-tmp", "..Ab3dE9.orvant-tmp",
                             ".x.Ab3d-9.orvant-tmp", ".registry.ini.Ab3dE9.orvant-tmpx"})
        put(folder + "/" + name, "mine");
    // A directory with a temporary's kind of name must also outlast the cleanup.
    fs::create_directory(folder + "/.dir.Ab3dE9.orvant-tmp");

    // A child over its file size limit is killed by SIGXFSZ in the middle of the write.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        writeFileAtomically(folder + "/registry.ini", std::string(1 << 20, 'x'));
        // Reached only if the write was not killed, which then fails WIFSIGNALED below. _exit
        // skips destructors, so the child cannot run the cleanup of the parent's TempHome.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    std::set<std::string> before = names(folder);
    std::string left;
    for (const auto& name : before)
        if (isAtomicTemporary(name) && name != ".dir.Ab3dE9.orvant-tmp")
            left = name;
    // With no temporary found, left is empty and rfind gives npos, so this fails too.
    ASSERT_EQ(left.rfind(".registry.ini.", 0), 0u) << "no temporary left";
    // The 1 MiB write got exactly as far as the 4096-byte limit.
    EXPECT_EQ(fs::file_size(folder + "/" + left), 4096u);

    removeStaleTemporaries(folder);
    before.erase(left);
    EXPECT_EQ(names(folder), before);
    EXPECT_EQ(slurp(folder + "/registry.ini"), "[sz]\nkept=1\n");

    // A write that ends leaves no temporary.
    ASSERT_EQ(writeFileAtomically(folder + "/registry.ini", "new"), 0);
    EXPECT_EQ(names(folder), before);
    EXPECT_EQ(slurp(folder + "/registry.ini"), "new");
}
