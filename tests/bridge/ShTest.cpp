/*
 * Starts shell commands through the script interface and watches both the events a page would get
 * and the real processes behind them. The id that exec answers is the shell's process id, which
 * lets the tests look it up in /proc and signal it. Output arrives as events carrying text, and
 * one event with empty text marks the end. The tests also hold that kill takes the shell's whole
 * group and nothing foreign, and that children are reaped even when the harness is already gone.
 */
#include "BridgeHarness.h"
#include "MidiPeer.h"
#include "PageEvents.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace orvant::test;

// POSIX leaves the declaration of environ to the program; posix_spawn below needs it.
extern char** environ;

namespace {

// Processes of a group that have not exited (zombies left to init do not count).
int liveMembers(pid_t group) {
    int count = 0;
    // Entries that are not processes, or that vanish during the walk, yield no readable stat line
    // and are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name stands in parentheses and may itself contain blanks or a closing one,
        // so the fields are counted from the last. After "42 (sleep)" comes, for example, " S 1
        // 40": state, parent and group.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 &&
            pgrp == group && state != 'Z')
            ++count;
    }
    return count;
}

// Signal 0 only asks whether the process exists. A zombie still does, so ESRCH means that somebody
// has waited for it.
bool reaped(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

TEST(Sh, EchoPostsItsOutputThenTheEndAndIsReaped) {
    BridgeHarness h;
    std::string id = h.eval("$$sh.exec(JSON.stringify(['echo','hello']))");
    ASSERT_NE(id, "0");
    auto events = pageEvents(h, "sh", 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"sh", "stdout", id, "hello\n"}));
    EXPECT_EQ(events[1], (std::vector<std::string>{"sh", "stdout", id, ""}));
    EXPECT_TRUE(h.pumpUntil([&] { return reaped(std::stoi(id)); }, std::chrono::seconds(5)))
        << "child left as a zombie";
}

TEST(Sh, OutputComesInPiecesOfAtMost512BytesWithLineEndsMended) {
    BridgeHarness h;
    // After the C++ and script escapes the shell sees: printf "a\r\nb"; head -c 1300 /dev/zero |
    // tr "\0" x. The words are joined with blanks and not quoted, so the semicolon and the pipe
    // keep their meaning.
    std::string id = h.eval(
        "$$sh.exec(JSON.stringify(['printf','\"a\\\\r\\\\nb\";','head','-c','1300','/dev/zero','|',"
        "'tr','\"\\\\0\"','x']))");
    ASSERT_NE(id, "0");
    std::string all;
    bool ended = false;
    h.pumpUntil([&] {
        // A wait of zero takes what is already queued; the waiting is left to pumpUntil around it.
        for (auto& e : pageEvents(h, "sh", 1, std::chrono::milliseconds(0))) {
            EXPECT_EQ(e[2], id);
            EXPECT_LE(e[3].size(), 512u);
            if (e[3].empty())
                ended = true;
            all += e[3];
        }
        return ended;
    });
    ASSERT_TRUE(ended);
    // The carriage return is gone. The 1300 bytes need at least three events, since two hold no
    // more than 1024.
    EXPECT_EQ(all, "a\nb" + std::string(1300, 'x'));
}

TEST(Sh, KillEndsTheShellAndWhatItStarted) {
    BridgeHarness h;
    std::string id = h.eval(
        "$$sh.exec(JSON.stringify(['sleep','30','&','sleep','30','&','echo','ready;','wait']))");
    ASSERT_NE(id, "0");
    pid_t pid = std::stoi(id);
    // "ready" is printed after both sleeps were started, so the count below cannot come too early.
    // The final wait keeps the shell itself alive.
    auto ready = pageEvents(h, "sh", 1);
    ASSERT_EQ(ready.size(), 1u);
    ASSERT_EQ(ready[0][3], "ready\n");
    EXPECT_EQ(liveMembers(pid), 3); // the shell and both sleeps

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(h.eval("$$sh.kill(" + id + ")"), "undefined");
    auto end = pageEvents(h, "sh", 1);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0], (std::vector<std::string>{"sh", "stdout", id, ""}));
    // Well below the 30 seconds of the sleeps, so the end must come from the kill.
    EXPECT_LT(std::chrono::steady_clock::now() - started, scaled(std::chrono::seconds(10)));
    EXPECT_EQ(liveMembers(pid), 0);
}

TEST(Sh, KillReachesOnlyProcessesTheModuleStarted) {
    BridgeHarness h;
    std::string sleepPath = "/bin/sleep", arg = "30";
    char* argv[] = {sleepPath.data(), arg.data(), nullptr};
    pid_t stranger = 0;
    ASSERT_EQ(posix_spawn(&stranger, sleepPath.c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(h.eval("$$sh.kill(" + std::to_string(stranger) + ")"), "undefined");
    // Passed on to the system call, 0 would mean the caller's own process group, which includes
    // this test.
    EXPECT_EQ(h.eval("$$sh.kill(0)"), "undefined");
    // A process of the module's own, killed after them and ended: a stranger killed the same
    // way would have ended by now too.
    std::string own = h.eval("$$sh.exec(JSON.stringify(['sleep','30']))");
    ASSERT_NE(own, "0");
    EXPECT_EQ(h.eval("$$sh.kill(" + own + ")"), "undefined");
    auto end = pageEvents(h, "sh", 1);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0], (std::vector<std::string>{"sh", "stdout", own, ""}));
    int status = 0;
    // With WNOHANG waitpid answers 0 while the child runs and its process id once it has ended.
    EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "a stranger was killed";
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, &status, 0);
}

TEST(Sh, MalformedArgumentsStartNothing) {
    BridgeHarness h;
    // The last case calls exec without an argument.
    for (const char* arg : {"'not json'", "'[1]'", "'{\"a\":1}'", "'[\"echo\",null]'", ""})
        EXPECT_EQ(h.eval(std::string("$$sh.exec(") + arg + ")"), "throw:system exception") << arg;
    // An empty command afterwards only ends: its event is the first.
    std::string id = h.eval("$$sh.exec('[]')");
    auto events = pageEvents(h, "sh", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"sh", "stdout", id, ""}));
}

TEST(Sh, AnEmptyCommandOnlyEnds) {
    BridgeHarness h;
    std::string id = h.eval("$$sh.exec('[]')");
    ASSERT_NE(id, "0");
    auto events = pageEvents(h, "sh", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::vector<std::string>{"sh", "stdout", id, ""}));
}

TEST(Sh, AReaderOutlivingItsRegistryPostsNothing) {
    std::string id;
    {
        BridgeHarness h;
        // The sleep keeps the shell running past the closing brace, so its output comes after the
        // harness is destroyed.
        id = h.eval("$$sh.exec(JSON.stringify(['sleep','0.2;','echo','late']))");
        ASSERT_NE(id, "0");
    }
    // The reader ends after the registry and queue are gone; sanitizers judge this. It reaps
    // the shell last of all.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + id); }))
        << "the shell was not reaped";
}
