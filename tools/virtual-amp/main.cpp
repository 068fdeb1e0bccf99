// tk30-virtual-amp: a TK-30 on MIDI for the editor to talk to, in tests and demos.
#include "MidiInputModel.h"
#include "MidiPortChoice.h"
#include "SysExAssembler.h"
#include "VirtualAmp.h"
#include "VorloNetworkPort.h"
#include "WavFile.h"

#include "platform/AtomicFile.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef TK30_ADDRESS_MAP
#define TK30_ADDRESS_MAP ""
#endif

namespace {

// The handlers only set these flags, since little else may be done inside a signal handler; the
// main loop looks at them once a round and does the work there.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t dumpRequested = 0;

void onStop(int) {
    stopRequested = 1;
}

void onDump(int) {
    dumpRequested = 1;
}

// Printed by --help and after an unknown option or a missing value. Nothing ties this text to the
// argument loop in main or to Program::command, so an option, default or command changed there has
// to be changed here by hand.
const char* kUsage = R"(usage: tk30-virtual-amp [options]
A simulated TK-30 amplifier: one MIDI device named TK-30 (an ALSA sequencer client, or a JACK
client with the ports in and out), and with --network an amplifier on the network as well.

  --map FILE          the address map (default: the installed one, else the source tree's)
  --memory FILE       keep the parameter memory in FILE (read at start, written on change and at exit)
  --name NAME         the device name (default TK-30)
  --api alsa|jack     the MIDI system (default: ORVANT_MIDI_API, else ALSA when it opens, else JACK)
  --device-id HEX     the device id it answers to and reports (default 10)
  --level N           EDITOR_COMMUNICATION_LEVEL it reports (default 0)
  --revision N        EDITOR_COMMUNICATION_REVISION it reports (default 0)
  --no-identity       do not answer identity requests
  --held              behave as if another editor holds the amplifier
  --silent-after N    answer nothing after N received messages
  --drop ADDR[:N]     leave the first N requests of 7-bit address ADDR unanswered (all without :N)
  --battery N         battery segments lit (default 3)
  --wireless          report the wireless foot controller as the source
  --input-buffer N    bytes its MIDI input holds while taking them at 31,250 baud; a message
                      arriving faster than that is dropped and counted (default 256, 0: no limit)
  --lenient           answer every request, also outside the map or across a block's end
  --verbose           print every message received and sent

Network side (on 127.0.0.1 unless --bind says otherwise; with --network the MIDI ports open
only when --api is given):
  --network           answer discovery, serve the control link and the audio data connections
  --bind ADDRESS      IPv4 address to listen on (default 127.0.0.1; 0.0.0.0: every address,
                      which broadcast discovery needs; only inside a network of its own)
  --discovery-port N  UDP port of the discovery datagram (default 9314, 0: any free port)
  --control-port N    TCP port of the control link (default 0: any free port)
  --serial HEX        serial number in the discovery reply (default 30001)
  --uid TEXT          first part of the uid, 8 characters at most (default TK30AMP0)
  --status-rate N     status blocks a second on the link (default 10, 0: none)
  --save-output FILE  write the output audio of each data connection to FILE as a WAV file
  --input-wav FILE    send this 16-bit stereo 44,100 Hz file as input audio (else a tone);
                      its end ends the input data connection
  --tone HZ           frequency of the input tone (default 440, at -6 dB)
  --fault NAME        misbehave (repeatable): no-keepalive (answer no ping, send no status
                      block), close-mid-message (close the link half-way through the next
                      message it sends), length-32768 (send a header with that length next,
                      then nothing), caps-0 (discovery replies with caps 0), duplicate-reply
                      (answer each discovery datagram twice), same-port-resumes (a start
                      with the port of the output connection it still reads resumes that
                      connection instead of taking its rest and connecting anew)
  --help, --version   print this help or the version and exit

Commands on standard input, one a line:
  select N | set ADDR HEX | get ADDR SIZE | tuner on|off | note NOTE PITCH INTUNE | battery N
  wireless 0|1 | silent N | drop ADDR N | held 0|1 | level N | fault NAME 0|1 | state | dump
  save | quit
state prints: mode running patch taps received (messages taken in), refused (requests not
inside one block), dropped (messages the input could not take), peak (most bytes it held) and
sent (messages it sent); on JACK also xruns (late cycles the server reported), late (cycles of
its own that ended after their period), latesent (messages written in those), deferred (cycles
that started so late that their messages waited for the next one), inlost and outlost
(messages its own buffers could not hold). With --network also link (1 while a host is linked),
links, datagrams, pings, keepalive (the count the host set), blocks (status blocks sent),
outstatus, outvolume, outbytes (of the latest output data connection), outgaps (times its output
ran dry for 200 ms), saved (WAV files written), instatus, involume, inbytes, ingaps (seconds of
input the host did not take), inputmode and netlost (messages sent with no link).
SIGUSR1 writes the memory file and dumps the memory to standard output.
)";

// The steady clock does not jump when the system time is set, so intervals stay right. Its
// starting point is arbitrary, and only the difference between two readings means anything.
uint64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Looks beside the running program first, then in the share directory next to its own: for
// /usr/local/bin/tk30-virtual-amp that is /usr/local/bin/AddressMap.json, then
// /usr/local/share/tk30-editor/AddressMap.json. The first readable file wins. When neither can be
// read, or the program's own path is not to be had, the path set at build time is returned without
// a check that it exists.
std::string defaultMapPath(const char* argv0) {
    char self[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/') + 1);
        for (const char* candidate : {"AddressMap.json", "../share/tk30-editor/AddressMap.json"}) {
            const std::string path = dir + candidate;
            if (access(path.c_str(), R_OK) == 0) {
                return path;
            }
        }
    }
    (void)argv0;
    return TK30_ADDRESS_MAP;
}

// Reads ADDR or ADDR:N, the address in hexadecimal and the count in decimal: 10000000:2 stores 2
// under 0x10000000, and without a colon the count is -1, which stands for all requests. Both
// numbers are parsed before the table is touched, so a false answer leaves the options as they
// were. A second entry for the same address replaces the first.
bool parseDrop(const std::string& text, tk30::AmpOptions& options) {
    const size_t colon = text.find(':');
    try {
        const uint32_t address =
            static_cast<uint32_t>(std::stoul(text.substr(0, colon), nullptr, 16));
        const long count = colon == std::string::npos ? -1 : std::stol(text.substr(colon + 1));
        options.drops[address] = count;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A MIDI port with what collects its messages; the network side has no baud rate to model.
struct Source {
    std::unique_ptr<tk30::MidiPort> port;
    // Points at the same object as port, without owning it, for the calls that only the network
    // port has; null on a MIDI port.
    tk30::VorloNetworkPort* network = nullptr;
    // True sends incoming bytes through the input model and the assembler; false hands each event
    // to the amplifier as a whole message.
    bool modelled = true;
};

// What commands, received messages and the regular tick share. The three references need objects
// that outlive it, and main fills the fields by position, so their order here must match the
// braces there.
struct Program {
    tk30::VirtualAmp& amp;
    std::vector<Source>& sources;
    tk30::MidiInputModel& input;
    std::string memoryFile;
    bool verbose = false;
    long sent = 0;

    // Answers go back where the request came from; the amplifier's own news goes everywhere.
    void send(const std::vector<tk30::Bytes>& messages, tk30::MidiPort* to = nullptr) {
        for (const tk30::Bytes& m : messages) {
            // Counted once a message, however many ports it goes to.
            ++sent;
            if (verbose) {
                std::cout << "sent " << tk30::toHex(m) << std::endl;
            }
            for (Source& source : sources) {
                if (to == nullptr || source.port.get() == to) {
                    source.port->send(m);
                }
            }
        }
    }

    // Writes the memory whether or not it has changed; the check in the main loop is what looks at
    // the changed flag. Without a memory file it does nothing, so callers need not ask first.
    void save() {
        if (memoryFile.empty()) {
            return;
        }
        if (const int error = orvant::writeFileAtomically(memoryFile, amp.memory().save());
            error != 0) {
            std::cerr << "tk30-virtual-amp: cannot write " << memoryFile << ": "
                      << std::strerror(error) << std::endl;
        }
        amp.memory().clearChanged();
    }

    // One command line from standard input; answers false for "quit".
    bool command(const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        // Unreadable numbers and the exceptions thrown on purpose below both end in one error
        // line, and the amplifier goes on. Commands that reach the end of the chain are answered
        // with ok; get, state and dump print their own answer and return before that, and an empty
        // line gets no answer.
        try {
            if (word.empty()) {
                return true;
            } else if (word == "quit") {
                return false;
            } else if (word == "select") {
                int n = 0;
                in >> n;
                send(amp.selectPatch(n - 0));
            } else if (word == "set") {
                std::string address, hex;
                in >> address >> hex;
                tk30::Bytes data;
                if (!tk30::fromHex(hex, data)) {
                    throw std::invalid_argument("bad bytes");
                }
                send(amp.setParameter(static_cast<uint32_t>(std::stoul(address, nullptr, 16)),
                                      data));
            } else if (word == "get") {
                std::string address;
                uint32_t size = 1;
                in >> address >> size;
                // The memory is read by linear address, so the 7-bit address typed is converted
                // here; set passes its address on unconverted.
                const uint32_t seven = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
                std::cout << address << ' '
                          << tk30::toHex(amp.memory().read(tk30::toLinear(seven), size))
                          << std::endl;
                return true;
            } else if (word == "tuner") {
                std::string on;
                in >> on;
                send(amp.setRunningMode(on == "on" || on == "1"));
            } else if (word == "note") {
                // An argument left out keeps the value set here, because reading at the end of the
                // line stores nothing: note 69 leaves the pitch at 5000. Text that is not a number
                // stores 0 instead. The defaults of get, silent, drop and fault rest on the same
                // rule.
                int note = 0, pitch = 5000, inTune = 0;
                in >> note >> pitch >> inTune;
                amp.setTunerInput(note, pitch, inTune != 0);
            } else if (word == "battery") {
                int n = 0;
                in >> n;
                send(amp.setBattery(n));
            } else if (word == "wireless") {
                int on = 0;
                in >> on;
                send(amp.setWireless(on != 0));
            } else if (word == "silent") {
                long n = -1;
                in >> n;
                // The limit is held as a total, so the number typed is added to the messages
                // already received: silent 3 after 12 messages gives 15. Any negative number is
                // stored as -1.
                amp.options().silentAfter = n < 0 ? -1 : amp.received() + n;
            } else if (word == "drop") {
                std::string address;
                long n = -1;
                in >> address >> n;
                // Joined into ADDR:N so that the command and the --drop option share one parser.
                // Without a number it becomes ADDR:-1, the same count parseDrop uses when there is
                // no colon.
                if (!parseDrop(address + ":" + std::to_string(n), amp.options())) {
                    throw std::invalid_argument("bad address");
                }
            } else if (word == "held") {
                int on = 0;
                in >> on;
                amp.options().held = on != 0;
            } else if (word == "level") {
                in >> amp.options().level;
            } else if (word == "fault") {
                std::string name;
                int on = 1;
                in >> name >> on;
                const auto fault = tk30::VorloNetworkPort::faultNamed(name);
                bool applied = false;
                for (Source& source : sources) {
                    if (fault && source.network) {
                        source.network->setFault(*fault, on != 0);
                        applied = true;
                    }
                }
                if (!applied) {
                    throw std::invalid_argument(fault ? "no network side" : "unknown fault");
                }
            } else if (word == "state") {
                std::cout << "mode=" << amp.editorMode() << " running=" << amp.runningMode()
                          << " patch=" << amp.currentPatch() << " taps=" << amp.taps()
                          << " received=" << amp.received() << " refused=" << amp.refused()
                          << " dropped=" << input.dropped() << " peak=" << input.peak()
                          << " sent=" << sent;
                for (const Source& source : sources) {
                    if (const std::string more = source.port->stateText(); !more.empty()) {
                        std::cout << ' ' << more;
                    }
                }
                std::cout << std::endl;
                return true;
            } else if (word == "dump") {
                save();
                std::cout << amp.memory().save() << "end" << std::endl;
                return true;
            } else if (word == "save") {
                save();
            } else {
                std::cout << "error unknown command " << word << std::endl;
                return true;
            }
            std::cout << "ok" << std::endl;
        } catch (const std::exception& e) {
            std::cout << "error " << e.what() << std::endl;
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    tk30::AmpOptions options;
    std::string mapPath = defaultMapPath(argv[0]);
    std::string memoryFile;
    std::string name = "TK-30";
    std::string api;
    bool verbose = false;
    bool network = false;
    tk30::VorloNetworkOptions net;
    std::string inputWav;
    std::vector<tk30::VorloFault> faults;
    long inputBuffer = static_cast<long>(tk30::MidiInputModel::kDefaultCapacity);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and steps i past it, so the loop does not read it as
        // an option itself. Each call uses up one argument, so a branch must call it just once. An
        // option without its value ends the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "tk30-virtual-amp: " << a << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        // The number parsers throw on text they cannot read or a value out of range, and the range
        // checks below throw too, so a bad value ends in the one message at the bottom and status
        // 2.
        try {
            if (a == "--help" || a == "-h") {
                std::cout << kUsage;
                return 0;
            } else if (a == "--version" || a == "-V") {
                std::cout << "tk30-virtual-amp " TK30_VERSION "\n";
                return 0;
            } else if (a == "--map") {
                mapPath = value();
            } else if (a == "--memory") {
                memoryFile = value();
            } else if (a == "--api") {
                api = value();
            } else if (a == "--name") {
                name = value();
            } else if (a == "--device-id") {
                // Kept to 7 bits, as a MIDI data byte must be: 90 in hexadecimal becomes 10.
                options.deviceId = static_cast<uint8_t>(std::stoul(value(), nullptr, 16) & 0x7F);
            } else if (a == "--level") {
                options.level = std::stoi(value());
            } else if (a == "--revision") {
                options.revision = std::stoi(value());
            } else if (a == "--no-identity") {
                options.identity = false;
            } else if (a == "--held") {
                options.held = true;
            } else if (a == "--silent-after") {
                options.silentAfter = std::stol(value());
            } else if (a == "--drop") {
                if (!parseDrop(value(), options)) {
                    throw std::invalid_argument(a);
                }
            } else if (a == "--battery") {
                options.battery = std::stoi(value());
            } else if (a == "--wireless") {
                options.wireless = true;
            } else if (a == "--input-buffer") {
                inputBuffer = std::stol(value());
                if (inputBuffer < 0) {
                    throw std::invalid_argument(a);
                }
            } else if (a == "--lenient") {
                options.lenient = true;
            } else if (a == "--verbose") {
                verbose = true;
            } else if (a == "--network") {
                network = true;
            } else if (a == "--bind") {
                in_addr address{};
                if (inet_pton(AF_INET, value().c_str(), &address) != 1) {
                    throw std::invalid_argument(a);
                }
                net.address = address.s_addr;
            } else if (a == "--discovery-port" || a == "--control-port") {
                const long port = std::stol(value());
                if (port < 0 || port > 65535) {
                    throw std::invalid_argument(a);
                }
                (a == "--control-port" ? net.controlPort : net.discoveryPort) =
                    static_cast<uint16_t>(port);
            } else if (a == "--serial") {
                net.identity.serial = static_cast<uint32_t>(std::stoul(value(), nullptr, 16));
            } else if (a == "--uid") {
                net.identity.uid = value();
                if (net.identity.uid.empty() || net.identity.uid.size() > 8) {
                    throw std::invalid_argument(a);
                }
            } else if (a == "--status-rate") {
                net.statusRate = std::stoi(value());
                if (net.statusRate < 0 || net.statusRate > 1000) {
                    throw std::invalid_argument(a);
                }
            } else if (a == "--save-output") {
                net.saveOutput = value();
            } else if (a == "--input-wav") {
                inputWav = value();
            } else if (a == "--tone") {
                net.toneHz = std::stod(value());
                // Written as a negated test so that NaN, which stod accepts, is refused as well.
                // The bound of 22,050 Hz is half the sample rate, the limit for a tone that rate
                // can carry.
                if (!(net.toneHz > 0 && net.toneHz < 22050)) {
                    throw std::invalid_argument(a);
                }
            } else if (a == "--fault") {
                const auto fault = tk30::VorloNetworkPort::faultNamed(value());
                if (!fault) {
                    throw std::invalid_argument(a);
                }
                faults.push_back(*fault);
            } else {
                std::cerr << "tk30-virtual-amp: unknown option " << a << "\n" << kUsage;
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "tk30-virtual-amp: bad value for " << a << "\n";
            return 2;
        }
    }

    try {
        const tk30::AddressMap map = tk30::AddressMap::load(mapPath);
        tk30::VirtualAmp amp(map, options);
        if (!memoryFile.empty()) {
            std::string text;
            std::string error;
            // A file that cannot be read, such as one not yet written, is passed over, and the
            // amplifier starts with the memory it was built with. A file that can be read but does
            // not load stops the program, so a later save cannot overwrite its contents.
            if (orvant::readWholeFile(memoryFile, text) == 0 && !amp.memory().load(text, error)) {
                std::cerr << "tk30-virtual-amp: " << memoryFile << ": " << error << std::endl;
                return 1;
            }
            // What was just loaded counts as saved, so the loop does not write it back unasked.
            amp.memory().clearChanged();
        }
        std::vector<Source> sources;
        // Together with the network branch below this yields at least one source, and two when
        // --network and --api are both given.
        if (!network || !api.empty()) {
            sources.push_back({tk30::openMidiPort(api, name)});
        }
        if (network) {
            if (!inputWav.empty()) {
                std::string file, pcm, error;
                if (const int e = orvant::readWholeFile(inputWav, file); e != 0) {
                    std::cerr << "tk30-virtual-amp: " << inputWav << ": " << std::strerror(e)
                              << std::endl;
                    return 1;
                }
                if (!tk30::wavData(file, pcm, error)) {
                    std::cerr << "tk30-virtual-amp: " << inputWav << ": " << error << std::endl;
                    return 1;
                }
                net.inputPcm = std::move(pcm);
            }
            net.identity.name = name;
            net.verbose = verbose;
            // The settings have to be in net by now, the input samples, the name and the verbosity
            // included, because the port is built from it here.
            auto port = std::make_unique<tk30::VorloNetworkPort>(net);
            for (const tk30::VorloFault fault : faults) {
                port->setFault(fault, true);
            }
            // Taken before the move on the next line, which leaves port empty. It stays valid as
            // long as the source in the vector owns the object, even when the vector moves its
            // elements.
            tk30::VorloNetworkPort* raw = port.get();
            sources.push_back({std::move(port), raw, false});
        }
        tk30::MidiInputModel input(static_cast<size_t>(inputBuffer));
        Program program{amp, sources, input, memoryFile, verbose};

        std::signal(SIGINT, onStop);
        std::signal(SIGTERM, onStop);
        std::signal(SIGUSR1, onDump);
        // A write to a host or pipe that has gone then fails with an error instead of ending the
        // process.
        std::signal(SIGPIPE, SIG_IGN);
        std::string ready;
        for (const Source& source : sources) {
            ready += (ready.empty() ? "" : "; ") + source.port->description();
        }
        // Printed and flushed once the ports are open and the signal handlers are set, so a script
        // that waits for this line can start at once.
        std::cout << "ready " << ready << std::endl;

        // The port whose input is being handled. The assembler's callback takes it by reference,
        // so the loop must set it before it feeds anything; null would send the answers to each
        // port.
        tk30::MidiPort* from = nullptr;
        tk30::SysExAssembler assembler([&](const tk30::Bytes& m) {
            if (verbose) {
                std::cout << "received " << tk30::toHex(m) << std::endl;
            }
            program.send(amp.receive(m), from);
        });
        bool stdinOpen = true;
        // Holds a command line whose end has not arrived yet: one read brings at most 1024 bytes
        // and may stop in the middle of a line.
        std::string pending;
        uint64_t lastSave = nowMs();
        // Ports that can say when they hold a message wake the loop at once; the rest are
        // looked at on every 2 ms round.
        std::vector<pollfd> waitOn{{STDIN_FILENO, POLLIN, 0}};
        for (const Source& source : sources) {
            if (const int ready = source.port->readyFd(); ready >= 0) {
                waitOn.push_back({ready, POLLIN, 0});
            }
        }
        while (!stopRequested) {
            // poll skips an entry with a negative descriptor. Once standard input has ended, poll
            // would otherwise report it at every call, and the loop would spin instead of waiting.
            waitOn[0].fd = stdinOpen ? STDIN_FILENO : -1;
            pollfd& fd = waitOn[0];
            // The time limit keeps the tick, the flags and the ports without a descriptor served
            // even when nothing arrives. A signal makes poll return -1, and revents is then not
            // looked at. POLLHUP matters for a closed pipe, where read returns the remaining bytes
            // and then 0.
            if (poll(waitOn.data(), waitOn.size(), 2) > 0 && (fd.revents & (POLLIN | POLLHUP))) {
                char buffer[1024];
                const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
                if (n <= 0) {
                    stdinOpen = false; // keep running without commands
                } else {
                    pending.append(buffer, static_cast<size_t>(n));
                    size_t end;
                    while ((end = pending.find('\n')) != std::string::npos) {
                        const std::string line = pending.substr(0, end);
                        pending.erase(0, end + 1);
                        // quit only raises the flag a signal would raise, so the round is finished
                        // and the final save still happens.
                        if (!program.command(line)) {
                            stopRequested = 1;
                        }
                    }
                }
            }
            tk30::Bytes event;
            uint64_t atUs = 0;
            for (Source& source : sources) {
                from = source.port.get();
                while (source.port->receive(event, atUs)) {
                    if (!source.modelled) {
                        // Whole messages already: the link has no baud rate and no pieces.
                        if (verbose) {
                            std::cout << "received " << tk30::toHex(event) << std::endl;
                        }
                        // The assembler is passed by, so a network message cannot land in the
                        // middle of a MIDI message still being joined.
                        program.send(amp.receive(event), from);
                    } else if (input.accept(event.size(), atUs)) {
                        assembler.feed(event);
                    } else {
                        // A lost piece leaves a gap, so the part of a message collected so far is
                        // thrown away; otherwise the next piece would be joined to it as though
                        // nothing were missing.
                        assembler.discard();
                        if (verbose) {
                            std::cout << "dropped " << tk30::toHex(event) << std::endl;
                        }
                    }
                }
            }
            // Run each round, with or without input, so the amplifier can act on time alone; no
            // target is given, so its messages go to each port.
            program.send(amp.tick(nowMs()));
            if (dumpRequested) {
                // Cleared before the dump, so a signal that arrives during it brings another dump
                // in the next round.
                dumpRequested = 0;
                program.command("dump");
            }
            // A run of changes is gathered into about one write a second at most. Changes made
            // since the last write are caught by the save after the loop.
            if (amp.memory().changed() && nowMs() - lastSave > 1000) {
                program.save();
                lastSave = nowMs();
            }
        }
        program.save();
    } catch (const std::exception& e) {
        std::cerr << "tk30-virtual-amp: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
