// A MIDI peer on RtMidi and JACK for bench/midi-latency.bench.js.
//
//   midi-latency-peer floor <count>
//       one-way latency from one RtMidi port to another of this process, whose input callback
//       writes the note's index to a pipe that the sender reads, as the page's handler writes
//       it to a named pipe: the floor
//   midi-latency-peer page <count> <fifo> <client>
//       opens "<client>:out", reads "go" on standard input, then sends notes; the page under
//       test writes one line ("<index>") to <fifo> from its handler for each
//
// Each message waits for the one before to arrive, then for a random 0-3 ms, so that sends
// fall anywhere in the server's cycle. Prints "<what> median <ms> p99 <ms> lost <n>".
#include <RtMidi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void ignore(RtMidiError::Type, const std::string&, void*) {}

std::vector<unsigned char> note(int index) {
    return {0x90, static_cast<unsigned char>(index & 0x7F),
            static_cast<unsigned char>((index >> 7) & 0x7F)};
}

int indexOf(const unsigned char* bytes, std::size_t size) {
    return size == 3 ? bytes[1] | (bytes[2] << 7) : -1;
}

void report(const char* what, std::vector<double> ms, int lost) {
    if (ms.empty()) {
        std::printf("%s median - p99 - lost %d\n", what, lost);
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
    std::printf("%s median %.3f p99 %.3f lost %d\n", what, at(0.5), at(0.99), lost);
    std::fflush(stdout);
}

int portIndex(RtMidi& port, const std::string& name) {
    for (unsigned i = 0; i < port.getPortCount(); ++i)
        if (port.getPortName(i) == name)
            return static_cast<int>(i);
    return -1;
}

// Waits for the page's line for `index`; false after a second.
bool pageLine(int fd, std::string& pending, int index, Clock::time_point& at) {
    auto end = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            int got = std::atoi(pending.substr(0, nl).c_str());
            pending.erase(0, nl + 1);
            if (got == index)
                return true;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        at = Clock::now();
        if (n > 0)
            pending.append(buf, static_cast<std::size_t>(n));
    }
}

// The floor's input callback: the index of each note into the pipe.
void written(double, std::vector<unsigned char>* message, void* fd) {
    const std::string line = std::to_string(indexOf(message->data(), message->size())) + "\n";
    if (::write(*static_cast<int*>(fd), line.data(), line.size()) < 0)
        std::perror("write");
}

int floor(int count) {
    const std::string stem = "floor-" + std::to_string(::getpid());
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return 1;
    }
    RtMidiIn in(RtMidi::UNIX_JACK, stem + "-in");
    in.setErrorCallback(&ignore);
    in.ignoreTypes(false, false, false);
    in.setCallback(&written, &pipeEnds[1]);
    in.openVirtualPort("in");
    RtMidiOut out(RtMidi::UNIX_JACK, stem + "-out");
    out.setErrorCallback(&ignore);
    int target = portIndex(out, stem + "-in:in");
    if (target < 0) {
        std::fprintf(stderr, "no JACK server, or the port did not come up\n");
        return 1;
    }
    out.openPort(static_cast<unsigned>(target), "out");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::mt19937 random(30);
    std::uniform_int_distribution<int> pause(0, 3000);
    std::vector<double> ms;
    std::string pending;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        auto message = note(i);
        auto sent = Clock::now();
        out.sendMessage(&message);
        Clock::time_point at;
        if (pageLine(pipeEnds[0], pending, i, at))
            ms.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
        else
            ++lost;
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    }
    in.closePort();
    report("floor", ms, lost);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return 0;
}

int page(int count, const char* fifo, const std::string& client) {
    // Open for reading and writing, so that the page's open-write-close never leaves the pipe
    // without a writer (which would make every poll report its end).
    int fd = ::open(fifo, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror(fifo);
        return 1;
    }
    RtMidiOut out(RtMidi::UNIX_JACK, client);
    out.setErrorCallback(&ignore);
    out.openVirtualPort("out");
    std::printf("ready %s:out\n", client.c_str());
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return 1;

    std::mt19937 random(30);
    std::uniform_int_distribution<int> pause(0, 3000);
    std::vector<double> ms;
    std::string pending;
    int lost = 0;
    for (int i = 0; i < count; ++i) {
        auto message = note(i);
        auto sent = Clock::now();
        out.sendMessage(&message);
        Clock::time_point at;
        if (pageLine(fd, pending, i, at))
            ms.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
        else
            ++lost;
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    }
    report("page", ms, lost);
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (mode == "floor")
        return floor(count);
    if (mode == "page" && argc > 4)
        return page(count, argv[3], argv[4]);
    std::fprintf(stderr, "usage: %s floor <count> | page <count> <fifo> <client>\n", argv[0]);
    return 2;
}
