// Several processes opening, using and closing JACK MIDI ports at once on one server, while a
// peer keeps sending to their inputs: none crashes or hangs, and every note sent just before a
// close arrives.
#include "JackServer.h"
#include "MidiPeer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace orvant::test;

TEST(MIDIJackCycles, FourProcessesOpenSendAndCloseAThousandTimesEach) {
    constexpr int kProcesses = 4;
    constexpr int kCycles = 1000;
    JackServer jack;
    ASSERT_TRUE(jack.running());
    PeerSink sink(clientName("CycleSink"), "in");
    PeerSource source(clientName("CycleSource"), "out");

    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop) {
            source.send({0x80, 0x3C, 0x00});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const std::string cycles = std::to_string(kCycles);
    const std::string sinkPath = sink.path(), sourcePath = source.path();
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const char* argv[] = {ORVANT_MIDI_CYCLES, sinkPath.c_str(), sourcePath.c_str(),
                              cycles.c_str(), nullptr};
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, ORVANT_MIDI_CYCLES, nullptr, nullptr, const_cast<char**>(argv),
                              environ),
                  0);
        children.push_back(pid);
    }

    // Bounded: a child still running at the limit is a hang, and is ended.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::vector<int> statuses(kProcesses, -1);
    for (int left = kProcesses; left > 0;) {
        for (int i = 0; i < kProcesses; ++i) {
            if (statuses[i] != -1)
                continue;
            int status;
            if (waitpid(children[i], &status, WNOHANG) == children[i]) {
                statuses[i] = status;
                --left;
            }
        }
        if (left > 0 && std::chrono::steady_clock::now() > limit) {
            for (int i = 0; i < kProcesses; ++i)
                if (statuses[i] == -1) {
                    ::kill(children[i], SIGKILL);
                    waitpid(children[i], &statuses[i], 0);
                }
            ADD_FAILURE() << "a process did not finish in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    feeder.join();

    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_TRUE(WIFEXITED(statuses[i]))
            << "process " << i << " ended by signal "
            << (WIFSIGNALED(statuses[i]) ? WTERMSIG(statuses[i]) : 0);
        if (WIFEXITED(statuses[i])) {
            EXPECT_EQ(WEXITSTATUS(statuses[i]), 0) << "process " << i;
        }
    }
    EXPECT_EQ(sink.inbox().waitFor(kProcesses * kCycles).size(),
              static_cast<std::size_t>(kProcesses * kCycles));
}
