// One process of the open/send/close test on JACK (tests/unit/MIDIJackCyclesTest.cpp):
//   orvant-midi-cycles <sink path> <source path> <cycles> <channel>
// Each cycle opens an output to the sink and an input from the source through the MIDI client,
// sends one note, and closes both at once. The note names its sender: the channel, and the
// cycle in its key and velocity. Prints "channel <n> cycles <n> sent <n> failed <n> received <n>"
// and exits 0 when every cycle connected and sent, 3 when some did not.
#include "midi/MIDIClient.h"
#include "midi/MIDISystemBackend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orvant;

namespace {

struct Outcomes : MIDIClientDelegate, MIDIInputDelegate {
    std::atomic<long> failed{0};
    std::atomic<long> received{0};
    void inputConnectFailed(const MIDIEndpointInfo&) override { ++failed; }
    void outputConnectFailed(const MIDIEndpointInfo&) override { ++failed; }
    void changed() override {}
    void error(std::uint32_t) override { ++failed; }
    void message(const std::uint8_t*, std::size_t, std::uint32_t) override { ++received; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <sink path> <source path> <cycles> <channel>\n", argv[0]);
        return 2;
    }
    const auto sink = MIDIEndpointInfo::fromInterfacePath(argv[1]);
    const auto source = MIDIEndpointInfo::fromInterfacePath(argv[2]);
    const long cycles = std::atol(argv[3]);
    const auto channel = static_cast<std::uint8_t>(std::atoi(argv[4]) & 0x0F);

    Outcomes outcomes;
    long sent = 0;
    {
        MIDIClient client(sharedMIDIBackend(), std::chrono::hours(1));
        client.setDelegate(&outcomes);
        client.inputPort().setInputDelegate(&outcomes);
        for (long i = 0; i < cycles; ++i) {
            client.outputPort().connect(sink);
            client.inputPort().connect(source);
            const long before = outcomes.failed;
            const std::uint8_t note[3] = {static_cast<std::uint8_t>(0x90 | channel),
                                          static_cast<std::uint8_t>(i % 128),
                                          static_cast<std::uint8_t>(1 + i / 128 % 127)};
            if (client.outputPort().isOpen(sink.uid)) {
                client.outputPort().send(note, 3);
                if (outcomes.failed == before)
                    ++sent;
            }
            // The order alternates, so that each kind closes while the other is open.
            if (i % 2) {
                client.outputPort().disconnect(sink);
                client.inputPort().disconnect(source);
            } else {
                client.inputPort().disconnect(source);
                client.outputPort().disconnect(sink);
            }
        }
        client.setDelegate(nullptr);
        client.inputPort().setInputDelegate(nullptr);
    }
    std::printf("channel %d cycles %ld sent %ld failed %ld received %ld\n", channel, cycles, sent,
                outcomes.failed.load(), outcomes.received.load());
    return outcomes.failed == 0 && sent == cycles ? 0 : 3;
}
