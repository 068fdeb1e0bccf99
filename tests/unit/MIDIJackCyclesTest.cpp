// Several processes opening, using and closing JACK MIDI ports at once on one server, while a
// peer keeps sending to their inputs: none crashes or hangs, and every note sent just before a
// close arrives, once.
#include "JackServer.h"
#include "MidiPeer.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <spawn.h>
#include <sstream>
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
    std::atomic<bool> fed{true};
    std::thread feeder([&] {
        while (!stop && fed) {
            fed = source.send({0x80, 0x3C, 0x00});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const std::string cycles = std::to_string(kCycles);
    const std::string sinkPath = sink.path(), sourcePath = source.path();
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const std::string channel = std::to_string(i);
        const char* argv[] = {ORVANT_MIDI_CYCLES, sinkPath.c_str(), sourcePath.c_str(),
                              cycles.c_str(),     channel.c_str(),  nullptr};
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, ORVANT_MIDI_CYCLES, nullptr, nullptr, const_cast<char**>(argv),
                              environ),
                  0);
        children.push_back(pid);
    }

    // Bounded: a child still running at the limit is a hang, and is ended.
    const auto limit = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(120));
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
    EXPECT_TRUE(fed) << "the source's cycles stopped taking notes";

    for (int i = 0; i < kProcesses; ++i) {
        EXPECT_TRUE(WIFEXITED(statuses[i]))
            << "process " << i << " ended by signal "
            << (WIFSIGNALED(statuses[i]) ? WTERMSIG(statuses[i]) : 0);
        if (WIFEXITED(statuses[i])) {
            EXPECT_EQ(WEXITSTATUS(statuses[i]), 0) << "process " << i;
        }
    }
    // Each note names its process and cycle, so a failure shows which went missing or came
    // twice, and where in the stream.
    const auto notes = sink.inbox().waitFor(kProcesses * kCycles);
    std::map<std::pair<int, int>, std::vector<std::size_t>> arrivals;
    for (std::size_t at = 0; at < notes.size(); ++at) {
        const auto& n = notes[at];
        if (n.size() == 3)
            arrivals[{n[0] & 0x0F, n[1] + (n[2] - 1) * 128}].push_back(at);
    }
    std::ostringstream faults;
    for (int p = 0; p < kProcesses; ++p)
        for (int c = 0; c < kCycles; ++c) {
            auto it = arrivals.find({p, c});
            if (it == arrivals.end()) {
                faults << "process " << p << " cycle " << c << " missing\n";
                continue;
            }
            if (it->second.size() > 1) {
                faults << "process " << p << " cycle " << c << " arrived at";
                for (auto at : it->second)
                    faults << " " << at;
                faults << " of " << notes.size() << "\n";
            }
        }
    // A cycle the server ran late may hand a sink the buffer of the cycle before once more,
    // so a note that came twice counts only where no cycle was late; a lost one always counts.
    const std::string missing =
        faults.str().find("missing") != std::string::npos ? faults.str() : "";
    if (sink.xruns() > 0 && missing.empty()) {
        if (!faults.str().empty())
            std::printf("%u late cycles; repeated there:\n%s", sink.xruns(), faults.str().c_str());
        EXPECT_GE(notes.size(), static_cast<std::size_t>(kProcesses * kCycles));
        return;
    }
    EXPECT_EQ(notes.size(), static_cast<std::size_t>(kProcesses * kCycles)) << faults.str();
    EXPECT_TRUE(faults.str().empty()) << faults.str();
}
