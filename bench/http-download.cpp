// Download throughput of a large file from a local HTTP server into a file, through the http
// module's transfer and its event delegate, against `curl -o` from the same server, in paired
// rounds with the order alternating. Goals: at the median of the pairs at least 0.9 times
// curl's rate, and in every round resident memory growing less than 8 MiB; exit 1 when missed.
//
//   build/bench/bench_http-download
//     ORVANT_BENCH_HTTP_MB=n (default 1024), ORVANT_BENCH_ROUNDS=n (default 5)

#include "core/EventQueue.h"
#include "core/EventTrigger.h"
#include "modules/http/_HTTPConnectionDelegate.h"
#include "net/HTTPConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvant;
using Clock = std::chrono::steady_clock;

// Handed to posix_spawnp, so node and curl inherit this process's environment as it stands at the
// time of the spawn, after main has removed the proxy variables.
extern char** environ;

namespace {

// The page: drains the queue as fast as events come, as the content's pump does.
class DrainTrigger : public EventTrigger {
public:
    void takeCurrentContext() override {}
    void clearContext() override {}
    bool hasContext() const override { return true; }
    void schedule() override { scheduled = true; }
    // Nothing needs to run here, because oursRound takes the events itself by calling queue.next()
    // in a loop.
    void fire() override {}
    std::atomic<bool> scheduled{false};
};

// Finds the VmRSS line and reads the number after its six-character label; atol skips the blanks,
// so "VmRSS:   5120 kB" gives 5120. Returns 0 when there is no such line.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Starts a program found on PATH and returns its pid, or -1 when it could not be started. The
// words are taken by value because argv needs writable char pointers that stay valid until
// posix_spawnp returns. With out >= 0 the child's standard output goes to that descriptor,
// otherwise it shares ours. The caller has to reap the child with waitpid.
pid_t spawn(std::vector<std::string> words, int out = -1) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Gives -1 for a file that cannot be examined, which never equals the expected size, so a missing
// download fails its round.
off_t fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

} // namespace

int main() {
    const long megabytes =
        std::getenv("ORVANT_BENCH_HTTP_MB") ? std::atol(std::getenv("ORVANT_BENCH_HTTP_MB")) : 1024;
    const off_t size = static_cast<off_t>(megabytes) << 20;
    // At least one round is kept: spread() and rounds.back() below need a non-empty list.
    const int roundCount = std::getenv("ORVANT_BENCH_ROUNDS")
                               ? std::max(1, std::atoi(std::getenv("ORVANT_BENCH_ROUNDS")))
                               : 5;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);

    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    // mkdtemp overwrites the six X's in place, so the paths inside the directory may only be built
    // after that call.
    std::string dir = base + "/orvant-bench-http-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string served = dir + "/served.bin", ours = dir + "/ours.bin", theirs = dir + "/curl.bin";
    {
        std::vector<char> piece(1 << 20);
        // i * 131 alone repeats every 256 bytes as a char; the second term adds one for each 512
        // bytes, so byte 512 is 1 where byte 0 is 0.
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<char>(i * 131 + (i >> 9));
        int fd = ::open(served.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (long m = 0; m < megabytes; ++m) {
            // Stamps each MiB with its number, modulo 256, so that neighbouring pieces are not
            // identical.
            piece[0] = static_cast<char>(m);
            if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
                std::perror("write");
                return 1;
            }
        }
        ::close(fd);
    }

    int out[2];
    if (::pipe(out) != 0)
        return 1;
    // The parent's copy of the write end is closed right after this, so that the read loop below
    // sees the end of the pipe, instead of waiting forever, if the server exits without printing
    // its port.
    pid_t server = spawn({"node", ORVANT_HTTP_SERVER_SCRIPT, "--root", dir}, out[1]);
    ::close(out[1]);
    std::string line;
    char c;
    // Read byte by byte up to the newline: the server keeps running with its output open, so
    // waiting for the end of the pipe would hang.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    unsigned port = 0;
    if (server < 0 || std::sscanf(line.c_str(), "PORT %u", &port) != 1) {
        std::fprintf(stderr, "the local server did not start\n");
        return 1;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/files/served.bin";

    struct Round {
        // Both times belong to the same pair, so their quotient compares neighbouring runs. ok
        // starts true and each half can only clear it.
        double curlSeconds, oursSeconds, growthMiB;
        std::size_t events;
        bool ok;
    };
    auto curlRound = [&](Round& r) {
        auto start = Clock::now();
        pid_t curl = spawn({"curl", "-s", "--noproxy", "*", "-o", theirs, url});
        int status = 0;
        ::waitpid(curl, &status, 0);
        // The time covers curl's whole life, from spawn to exit; the size check comes after the
        // clock has been read.
        r.curlSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.ok = r.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && fileSize(theirs) == size;
        ::unlink(theirs.c_str());
    };
    // Downloads through the module and polls its event queue until a completed or error event
    // arrives. The inner block destroys the connection before the file's size is checked and the
    // file removed.
    auto oursRound = [&](Round& r) {
        auto trigger = std::make_shared<DrainTrigger>();
        EventQueue queue(trigger);
        _HTTPConnectionDelegate delegate(queue);
        bool completed = false, failed = false;
        long rssBefore = 0, rssPeak = 0;
        r.events = 0;
        {
            HTTPConnection connection;
            connection.setDelegate(&delegate);
            // Sampled once the connection exists, so setting it up does not count as growth.
            rssBefore = residentKiB();
            rssPeak = rssBefore;
            auto start = Clock::now();
            connection.download(url, ours);
            auto lastSample = start;
            while (!completed && !failed) {
                std::string text = queue.next();
                if (text.empty()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                } else {
                    ++r.events;
                    // Events are text with form feeds between the fields; rfind with position 0
                    // tests only the start of the string.
                    completed = text.rfind("http\fcompleted", 0) == 0;
                    failed = text.rfind("http\ferror", 0) == 0;
                }
                // Reading /proc at most about every 20 ms keeps the measurement from slowing the
                // loop it measures.
                if (Clock::now() - lastSample > std::chrono::milliseconds(20)) {
                    rssPeak = std::max(rssPeak, residentKiB());
                    lastSample = Clock::now();
                }
            }
            r.oursSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            // A last sample, since the transfer may end between two others; it is taken after the
            // time so as not to add to it.
            rssPeak = std::max(rssPeak, residentKiB());
        }
        r.growthMiB = static_cast<double>(rssPeak - rssBefore) / 1024.0;
        r.ok = r.ok && completed && fileSize(ours) == size;
        ::unlink(ours.c_str());
    };
    // A first pair only warms the page cache and both programs.
    std::vector<Round> rounds;
    // Runs roundCount + 1 pairs and drops pair 0. With 5 rounds, the module goes first in pairs 1,
    // 3 and 5, and curl in 2 and 4.
    for (int i = 0; i <= roundCount; ++i) {
        Round r{0, 0, 0, 0, true};
        if (i % 2 == 0) {
            curlRound(r);
            oursRound(r);
        } else {
            oursRound(r);
            curlRound(r);
        }
        if (i > 0)
            rounds.push_back(r);
    }

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    for (const auto& f : {served, ours})
        ::unlink(f.c_str());
    ::rmdir(dir.c_str());

    double mb = static_cast<double>(megabytes);
    // Returns minimum, median and maximum of a sorted copy. For an even count the median is the
    // upper of the middle two: index 2 of 4.
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::vector<double>{v.front(), v[v.size() / 2], v.back()};
    };
    std::vector<double> curlRate, oursRate, ratio, growth;
    bool ok = true;
    for (const Round& r : rounds) {
        curlRate.push_back(mb / r.curlSeconds);
        oursRate.push_back(mb / r.oursSeconds);
        // Both move the same bytes, so the inverse quotient of the times is the quotient of the
        // rates: curl 2 s against 2.5 s gives 0.8, below the goal.
        ratio.push_back(r.curlSeconds / r.oursSeconds);
        growth.push_back(r.growthMiB);
        ok = ok && r.ok;
    }
    auto row = [&](const char* label, const std::vector<double>& v, const char* unit) {
        auto s = spread(v);
        std::printf("  %-34s min %8.2f  median %8.2f  max %8.2f %s\n", label, s[0], s[1], s[2],
                    unit);
    };
    std::printf("http download of %ld MiB from a local server into a file, %zu paired rounds\n",
                megabytes, rounds.size());
    row("floor: curl -o", curlRate, "MiB/s");
    row("http module", oursRate, "MiB/s");
    row("ratio (module / curl)", ratio, "x");
    row("resident growth during the transfer", growth, "MiB");
    std::printf("  events in the last round: %zu; every transfer whole: %s\n", rounds.back().events,
                ok ? "yes" : "NO");
    const bool rateMet = spread(ratio)[1] >= 0.9;
    // Index 2 is the maximum, so a single round of 8 MiB or more misses the goal.
    const bool growthMet = spread(growth)[2] < 8.0;
    std::printf("  goal: median ratio >= 0.9: %s; growth < 8 MiB in every round: %s\n",
                rateMet ? "met" : "MISSED", growthMet ? "met" : "MISSED");
    const bool met = ok && rateMet && growthMet;
    std::printf("http download: %s\n", met ? "every goal met" : "a goal was MISSED");
    return met ? 0 : 1;
}
