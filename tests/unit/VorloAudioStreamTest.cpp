#include "audio/AudioPlayer.h"
#include "audio/AudioRecorder.h"
#include "net/Socket.h"
#include "net/VorloAudioInputStream.h"
#include "net/VorloAudioOutputStream.h"
#include "net/VorloConnection.h"

#include "MidiPeer.h"
#include "TempHome.h"
#include "TimeScale.h"
#include "VorloPeer.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;

namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::string message(std::uint8_t type, std::uint8_t index, const std::string& payload = "") {
    return std::string{static_cast<char>(type), static_cast<char>(index), 0,
                       static_cast<char>(payload.size())} +
           payload;
}

std::string asText(const VorloPeerMessage& m) {
    return message(m.type, m.index, std::string(m.payload.begin(), m.payload.end()));
}

// The two streams on a real link to a small test amplifier, which keeps every message the
// host sent; the test plays the amplifier's part on the data connections.
struct Streams {
    TempHome home;
    VorloPeer peer;
    VorloConnection connection;
    VorloAudioOutputStream* output;
    VorloAudioInputStream* input;

    Streams() {
        auto out = std::make_unique<VorloAudioOutputStream>(connection);
        auto in = std::make_unique<VorloAudioInputStream>(connection);
        output = out.get();
        input = in.get();
        connection.setStreams(std::move(out), std::move(in));
        VorloDevice device;
        device.address = "127.0.0.1";
        device.port = peer.controlPort();
        device.uid = "TK30AMP1-00000001";
        device.caps = 1;
        connection.connect(device);
        eventually([&] { return connection.isConnected(); });
        EXPECT_TRUE(connection.isConnected());
        // The host is connected once its connect returns; the amplifier's side sends only
        // once it has taken the link, later on a busy machine.
        EXPECT_TRUE(peer.waitLinks(1)) << "the test amplifier never took the link";
    }
    std::string file(const std::string& name) const { return home.path() + "/" + name; }

    // The host's audio commands (type 4) since the last call, whole.
    std::vector<std::string> commands() {
        std::vector<std::string> found;
        for (const auto& m : peer.messages())
            if (m.type == 4)
                found.push_back(asText(m));
        peer.clearMessages();
        return found;
    }
    // Waits for the command with this index and answers it whole ("" when none came).
    std::string waitCommand(std::uint8_t index) {
        std::string found;
        peer.waitFor([&](const std::vector<VorloPeerMessage>& all) {
            for (const auto& m : all)
                if (m.type == 4 && m.index == index)
                    return found = asText(m), true;
            return false;
        });
        return found;
    }
    // What the amplifier does on a start command: connect back to the port it names.
    std::unique_ptr<Socket> connectBack(std::uint8_t startIndex) {
        const std::uint16_t port = portOf(waitCommand(startIndex));
        auto socket = std::make_unique<Socket>();
        if (port == 0 || !socket->timedConnect(kLoopback, port, 2000))
            return nullptr;
        return socket;
    }
    // Sends a status block and waits until the link has taken it.
    void status(const std::string& block) {
        ASSERT_TRUE(peer.sendMessage(3, 0, std::vector<std::uint8_t>(block.begin(), block.end())));
        eventually([&] { return connection.statusBlock() == toArray(block); });
        ASSERT_EQ(connection.statusBlock(), toArray(block));
    }
    static std::array<std::uint8_t, 32> toArray(const std::string& block) {
        std::array<std::uint8_t, 32> a{};
        std::copy_n(block.begin(), 32, a.begin());
        return a;
    }
    static std::uint16_t portOf(const std::string& startCommand) {
        if (startCommand.size() != 6)
            return 0;
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(startCommand[4]) << 8 |
                                          static_cast<std::uint8_t>(startCommand[5]));
    }
};

std::string readAll(Socket& socket) {
    std::string all;
    char block[4096];
    for (;;) {
        const ssize_t n = socket.receiveExact(block, sizeof block);
        if (n <= 0)
            break;
        all.append(block, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof block)
            break;
    }
    return all;
}

struct PlayerReports : AudioPlayerDelegate {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;
    std::thread::id from;
    void note(const std::string& s) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(s);
        from = std::this_thread::get_id();
        changed.notify_all();
    }
    void eof(const std::string& p) override { note("eof " + p); }
    void stopped(const std::string& p) override { note("stop " + p); }
    void error(const std::string& p) override { note("error " + p); }
    bool waitCount(std::size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, orvant::test::scaled(10s), [&] { return seen.size() >= n; });
    }
};

struct InputReports : AudioInputStreamDelegate {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::size_t> sizes;
    std::string bytes;
    int stops = 0;
    void received(const std::uint8_t* buffer, std::size_t size) override {
        std::lock_guard<std::mutex> hold(lock);
        sizes.push_back(size);
        bytes.append(reinterpret_cast<const char*>(buffer), size);
    }
    void stopped() override {
        std::lock_guard<std::mutex> hold(lock);
        ++stops;
        changed.notify_all();
    }
    bool waitStopped() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, orvant::test::scaled(10s), [&] { return stops > 0; });
    }
};

// Bytes waiting in a socket's receive queue, not read yet.
int unread(Socket& socket) {
    int bytes = 0;
    return ::ioctl(socket.socket(), FIONREAD, &bytes) == 0 ? bytes : -1;
}

std::string counting(std::size_t bytes) {
    std::string s(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

// A status block: output status, volume, levels and position; the input half silent.
std::string statusBlock(std::uint8_t outStatus, std::uint8_t outVolume, std::int8_t left,
                        std::int8_t right, std::uint32_t frames) {
    std::string b(32, '\0');
    b[0] = static_cast<char>(outStatus);
    b[1] = static_cast<char>(outVolume);
    b[2] = static_cast<char>(left);
    b[3] = static_cast<char>(right);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<char>(frames >> (24 - 8 * i));
    b[18] = b[19] = static_cast<char>(-120);
    return b;
}

} // namespace

TEST(VorloAudioStream, AFilePlayedArrivesByteForByteThenStopAndEofFromTheStreamsThread) {
    Streams s;
    PlayerReports reports; // outlives the player, whose stream thread reports to it
    AudioPlayer player;
    player.setDelegate(&reports);
    player.setStream(s.output);
    WavBuilder w;
    w.samples = counting(3 * VorloAudioOutputStream::kBlock + 1000);
    const std::string path = s.file("a.wav");
    w.write(path);
    ASSERT_TRUE(player.open(path));
    player.play();
    EXPECT_EQ(Streams::portOf(s.waitCommand(1)), s.output->listenPort());
    auto amp = s.connectBack(1);
    ASSERT_TRUE(amp);
    s.peer.clearMessages(); // (open's close sent a stop before the start)

    // The connection ends at the end of the file, with nothing after the file's own bytes.
    const std::string got = readAll(*amp);
    ASSERT_EQ(got.size(), w.samples.size());
    EXPECT_TRUE(got == w.samples);

    // The amplifier holds the end still (it plays what it was sent): the end is not told yet.
    for (int i = 0; i < 500 && !s.output->draining(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(s.output->draining());
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        EXPECT_TRUE(reports.seen.empty());
    }
    // The connection's end says so; a stop command would drop what the amplifier holds.
    for (const std::string& command : s.commands())
        EXPECT_NE(command, message(4, 3));

    const std::uint16_t port = s.output->listenPort();
    const std::string start =
        message(4, 1, std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)});

    // Played again at once while the amplifier still holds the ended connection (its last
    // sound may still be playing there): a start with the same port alone would read as a
    // resume of it, so it is stopped first. From the start, on a fresh connection.
    s.peer.clearMessages();
    player.play();
    auto again = s.connectBack(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(s.commands(), (std::vector<std::string>{message(4, 3), start}));
    EXPECT_TRUE(readAll(*again) == w.samples);

    // The amplifier lets go of it once it has played the end: "stop" and "eof" now, from the
    // stream's own thread, and the replay before did not tell an end for the first time.
    again.reset();
    ASSERT_TRUE(reports.waitCount(2));
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        EXPECT_EQ(reports.seen, (std::vector<std::string>{"stop " + path, "eof " + path}));
        EXPECT_NE(reports.from, std::this_thread::get_id());
    }
    eventually([&] { return !s.output->holdsFinishedConnection(); });
    ASSERT_FALSE(s.output->holdsFinishedConnection());
    EXPECT_EQ(s.output->status(), 0);

    // Once the amplifier has let go of it, a replay is a plain start.
    s.peer.clearMessages();
    player.play();
    auto third = s.connectBack(1);
    ASSERT_TRUE(third);
    EXPECT_EQ(s.commands(), (std::vector<std::string>{start}));
    EXPECT_EQ(readAll(*third).substr(0, 64), w.samples.substr(0, 64));
}

TEST(VorloAudioStream, OnlySixteenBitStereoAt44100OpensOnTheNetworkStream) {
    Streams s;
    AudioPlayer player;
    player.setStream(s.output);
    struct Case {
        const char* what;
        std::uint16_t tag, channels;
        std::uint32_t rate;
        std::uint16_t bits;
        bool opens;
    } cases[] = {
        {"16-bit stereo 44,100 Hz", 1, 2, 44100, 16, true},
        {"48,000 Hz", 1, 2, 48000, 16, false},
        {"mono", 1, 1, 44100, 16, false},
        {"8 bits", 1, 2, 44100, 8, false},
        {"24 bits", 1, 2, 44100, 24, false},
        {"float", 3, 2, 44100, 32, false},
        {"the extensible tag", 0xFFFE, 2, 44100, 16, false},
    };
    for (const Case& c : cases) {
        WavBuilder w;
        w.tag = c.tag;
        w.channels = c.channels;
        w.rate = c.rate;
        w.bits = c.bits;
        w.samples = std::string(96, '\0');
        w.write(s.file("f.wav"));
        EXPECT_EQ(player.open(s.file("f.wav")), c.opens) << c.what;
    }
    // And the files sox writes at 48 kHz and in mono.
    for (const char* args : {"-r 48000 -c 2", "-r 44100 -c 1"}) {
        shellOutput(std::string("sox -D -n -b 16 ") + args + " '" + s.file("x.wav") +
                    "' synth 0.1 sine 440");
        EXPECT_FALSE(player.open(s.file("x.wav"))) << args;
    }
    shellOutput("sox -D -n -b 16 -r 44100 -c 2 '" + s.file("x.wav") + "' synth 0.1 sine 440");
    EXPECT_TRUE(player.open(s.file("x.wav")));
}

TEST(VorloAudioStream, CommandsGoOverTheLinkAsTypeFourMessages) {
    Streams s;
    const std::uint16_t out = s.output->listenPort(), in = s.input->listenPort();
    ASSERT_NE(out, 0);
    ASSERT_NE(in, 0);
    ASSERT_NE(out, in);
    auto port = [](std::uint16_t p) {
        return std::string{static_cast<char>(p >> 8), static_cast<char>(p & 0xFF)};
    };
    struct Case {
        const char* what;
        std::function<void()> call;
        std::vector<std::string> sent;
    } cases[] = {
        {"output start", [&] { s.output->start(); }, {message(4, 1, port(out))}},
        {"output pause", [&] { s.output->pause(); }, {message(4, 2)}},
        {"output close", [&] { s.output->close(); }, {message(4, 3)}},
        {"output volume 0.5", [&] { s.output->setVolume(0.5f); }, {message(4, 9, "\x3F")}},
        {"output volume 1", [&] { s.output->setVolume(1.0f); }, {message(4, 9, "\x7F")}},
        {"output volume 0", [&] { s.output->setVolume(0.0f); }, {message(4, 9, std::string(1, 0))}},
        {"output volume 1.5", [&] { s.output->setVolume(1.5f); }, {}},
        {"output volume -0.1", [&] { s.output->setVolume(-0.1f); }, {}},
        {"output volume NaN", [&] { s.output->setVolume(std::nanf("")); }, {}},
        {"input start", [&] { s.input->start(); }, {message(4, 4, port(in))}},
        {"input pause", [&] { s.input->pause(); }, {message(4, 5)}},
        {"input close quiet", [&] { s.input->close(true); }, {message(4, 6)}},
        {"input volume 0.25", [&] { s.input->setVolume(0.25f); }, {message(4, 10, "\x1F")}},
        {"input volume 2", [&] { s.input->setVolume(2.0f); }, {}},
    };
    // A marker after each call shows that everything the call sent has arrived.
    std::uint8_t marker = 0;
    for (const Case& c : cases) {
        c.call();
        s.connection.sendControl(0, 7, &++marker, 1);
        ASSERT_TRUE(s.peer.waitFor([&](const std::vector<VorloPeerMessage>& all) {
            return !all.empty() && all.back().type == 0 && all.back().index == 7;
        })) << c.what;
        EXPECT_EQ(s.commands(), c.sent) << c.what;
    }
    // Not listening: the start command names port 0.
    s.output->stopListening();
    s.output->start();
    EXPECT_EQ(s.waitCommand(1), message(4, 1, port(0)));
}

TEST(VorloAudioStream, VolumeTimeAndPeaksComeFromTheStatusBlock) {
    Streams s;
    // As after a connect: levels -120.
    for (int channel : {0, 1}) {
        EXPECT_EQ(s.output->peakPower(channel), -120.0f);
        EXPECT_EQ(s.input->peakPower(channel), -120.0f);
    }
    EXPECT_EQ(s.output->peakPower(2), 0.0f);
    EXPECT_EQ(s.input->peakPower(-1), 0.0f);

    s.output->setVolume(0.5f);
    EXPECT_EQ(s.waitCommand(9), message(4, 9, "\x3F"));
    EXPECT_EQ(s.output->volume(), 0.0f); // only the amplifier's next block says so
    s.status(statusBlock(1, 63, -6, -20, 88200));
    EXPECT_FLOAT_EQ(s.output->volume(), 63 / 127.0f);
    EXPECT_FLOAT_EQ(s.output->time(), 2.0f);
    EXPECT_EQ(s.output->peakPower(0), -6.0f);
    EXPECT_EQ(s.output->peakPower(0), -6.0f); // the current level, no new block
    EXPECT_EQ(s.output->peakPower(1), -20.0f);
    EXPECT_EQ(s.input->peakPower(0), -120.0f);

    // A hold keeps the loudest level between readings.
    s.status(statusBlock(1, 63, -3, -20, 88200 + 22050));
    s.status(statusBlock(1, 63, -30, -20, 88200 + 44100));
    EXPECT_EQ(s.output->peakPower(0), -3.0f);
    EXPECT_EQ(s.output->peakPower(0), -30.0f);
    EXPECT_FLOAT_EQ(s.output->time(), 3.0f);

    // The input half: status 16, volume 17, levels 18 and 19, position 20-23.
    std::string block = statusBlock(0, 0, -120, -120, 0);
    block[16] = 2;
    block[17] = 127;
    block[18] = static_cast<char>(-12);
    block[19] = static_cast<char>(-9);
    block[22] = 0x56, block[23] = 0x22; // 22,050 frames
    s.status(block);
    EXPECT_FLOAT_EQ(s.input->volume(), 1.0f);
    EXPECT_FLOAT_EQ(s.input->time(), 0.5f);
    EXPECT_EQ(s.input->peakPower(0), -12.0f);
    EXPECT_EQ(s.input->peakPower(1), -9.0f);
    // Not serving a data connection: status 0 whatever the block says.
    EXPECT_EQ(s.input->status(), 0);

    // A new connect starts from silence again.
    s.connection.connect(*s.connection.device());
    EXPECT_EQ(s.output->volume(), 0.0f);
    EXPECT_EQ(s.output->peakPower(0), -120.0f);
    EXPECT_EQ(s.input->peakPower(1), -120.0f);
    EXPECT_EQ(s.input->time(), 0.0f);
}

TEST(VorloAudioStream, StatusIsTheAmplifiersWhileADataConnectionIsServed) {
    InputReports reports;
    Streams s;
    s.input->setDelegate(&reports);
    std::string block = statusBlock(0, 0, -120, -120, 0);
    block[16] = 1;
    s.status(block);
    s.input->start();
    auto amp = s.connectBack(4);
    ASSERT_TRUE(amp);
    eventually([&] { return s.input->status() != 0; });
    EXPECT_EQ(s.input->status(), 1);
    amp->close();
    ASSERT_TRUE(reports.waitStopped());
    EXPECT_EQ(s.input->status(), 0);
}

TEST(VorloAudioStream, InputHandsOverWholeFramesAndDropsTheLeftoverWithTheConnection) {
    InputReports reports;
    Streams s;
    s.input->setDelegate(&reports);
    s.input->start();
    auto amp = s.connectBack(4);
    ASSERT_TRUE(amp);
    const std::string sent = counting(8194);
    ASSERT_EQ(amp->sendAll(sent.data(), sent.size()), 8194);
    amp->close();
    ASSERT_TRUE(reports.waitStopped());
    std::lock_guard<std::mutex> hold(reports.lock);
    EXPECT_EQ(reports.sizes, std::vector<std::size_t>{8192});
    EXPECT_EQ(reports.bytes, sent.substr(0, 8192));
    EXPECT_EQ(reports.stops, 1);
}

TEST(VorloAudioStream, ARecordingStopsWhenTheAmplifierEndsTheConnection) {
    Streams s;
    AudioRecorder recorder;
    recorder.setStream(s.input);
    const std::string path = s.file("take.wav");
    ASSERT_TRUE(recorder.create(path, AudioRecorder::kWaveFormat));
    recorder.record();
    auto amp = s.connectBack(4);
    ASSERT_TRUE(amp);
    // One second of a 1 kHz tone, left and right.
    std::vector<std::int16_t> tone;
    for (int i = 0; i < 44100; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
        tone.push_back(v);
        tone.push_back(static_cast<std::int16_t>(-v));
    }
    const std::string samples = pcm16(tone);
    ASSERT_EQ(amp->sendAll(samples.data(), samples.size()), static_cast<ssize_t>(samples.size()));

    // "stop" sends the stop command; the amplifier then closes, which finishes the file.
    recorder.stop(false);
    EXPECT_EQ(s.waitCommand(6), message(4, 6));
    EXPECT_EQ(recorder.path(), path); // still being written until the connection ends
    amp->close();
    eventually([&] { return recorder.path().empty(); });
    EXPECT_EQ(recorder.path(), "");
    EXPECT_EQ(shellOutput("soxi -s '" + path + "'"), "44100\n");
    EXPECT_EQ(shellOutput("soxi -r '" + path + "'"), "44100\n");
    EXPECT_EQ(shellOutput("soxi -c '" + path + "'"), "2\n");
    EXPECT_TRUE(slurp(path).substr(46) == samples);
}

TEST(VorloAudioStream, StopWithNoDataConnectionStillFinishesTheRecording) {
    Streams s;
    AudioRecorder recorder;
    recorder.setStream(s.input);
    const std::string path = s.file("take.wav");
    ASSERT_TRUE(recorder.create(path, AudioRecorder::kWaveFormat));
    recorder.record(); // the amplifier never connects
    EXPECT_EQ(Streams::portOf(s.waitCommand(4)), s.input->listenPort());
    recorder.stop(false);
    EXPECT_EQ(recorder.path(), "");
    EXPECT_EQ(shellOutput("soxi -s '" + path + "'"), "0\n");
    // A connection that comes after the stop is not served.
    InputReports late;
    s.input->setDelegate(&late);
    Socket amp;
    ASSERT_TRUE(amp.timedConnect(kLoopback, s.input->listenPort(), 2000));
    char byte;
    EXPECT_EQ(amp.receiveExact(&byte, 1), 0); // closed at once
    EXPECT_EQ(late.stops, 0);
}

TEST(VorloAudioStream, ClosingWhileTheAmplifierReadsNothingDoesNotHang) {
    Streams s;
    AudioPlayer player;
    player.setStream(s.output);
    WavBuilder w;
    w.samples = counting(44100 * 4 * 5); // more than the socket buffers hold
    w.write(s.file("a.wav"));
    ASSERT_TRUE(player.open(s.file("a.wav")));
    player.play();
    auto amp = s.connectBack(1);
    ASSERT_TRUE(amp);
    player.pause();
    // The sound is on its way to an amplifier that reads none of it: the send blocks.
    EXPECT_TRUE(eventually([&] { return unread(*amp) > 0; }));
    const auto before = std::chrono::steady_clock::now();
    player.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, scaled(5s));
    EXPECT_EQ(s.output->status(), 0);
    // And a disconnect with a blocked send, too.
    player.play();
    auto again = s.connectBack(1);
    ASSERT_TRUE(again);
    EXPECT_TRUE(eventually([&] { return unread(*again) > 0; }));
    s.connection.disconnect();
    EXPECT_EQ(s.output->listenPort(), 0);
}

TEST(VorloAudioStream, OnlyTheLinkedAmplifiersAddressIsServed) {
    InputReports reports;
    Streams s;
    s.input->setDelegate(&reports);
    s.input->start();
    const std::uint16_t port = Streams::portOf(s.waitCommand(4));
    // Another host on the network (here 127.0.0.2) is turned away without being read.
    Socket stranger;
    const sockaddr_in from{AF_INET, 0, {htonl(0x7F000002)}, {}};
    ASSERT_EQ(::bind(stranger.socket(), reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    ASSERT_TRUE(stranger.timedConnect(kLoopback, port, 2000));
    const std::string junk(8, 'x');
    stranger.sendAll(junk.data(), junk.size());
    char byte;
    EXPECT_LE(stranger.receiveExact(&byte, 1), 0);
    EXPECT_EQ(s.input->status(), 0);
    // The amplifier itself still gets in.
    Socket amp;
    ASSERT_TRUE(amp.timedConnect(kLoopback, port, 2000));
    const std::string frames = counting(16);
    amp.sendAll(frames.data(), frames.size());
    amp.close();
    ASSERT_TRUE(reports.waitStopped());
    std::lock_guard<std::mutex> hold(reports.lock);
    EXPECT_EQ(reports.bytes, frames);
}

TEST(VorloAudioStream, AStretchedTrackStillArrivesAsSixteenBitStereo) {
    Streams s;
    PlayerReports reports;
    AudioPlayer player;
    player.setDelegate(&reports);
    player.setStream(s.output);
    // One second of a 441 Hz tone at half speed, three semitones up.
    const std::size_t frames = 44100;
    std::vector<std::int16_t> tone(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        tone[2 * i] = tone[2 * i + 1] =
            static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * M_PI * 441.0 * i / 44100)));
    WavBuilder w;
    w.samples = pcm16(tone);
    const std::string path = s.file("tone.wav");
    w.write(path);
    ASSERT_TRUE(player.open(path));
    ASSERT_TRUE(player.setSpeed(50));
    ASSERT_TRUE(player.setPitch(3));
    player.play();
    auto amp = s.connectBack(1);
    ASSERT_TRUE(amp);
    const std::string got = readAll(*amp);
    ASSERT_EQ(got.size() % 4, 0u) << "whole 16-bit stereo frames";
    const std::size_t heard = got.size() / 4;
    EXPECT_GT(heard, 2 * frames * 98 / 100) << "half speed takes twice as long";
    EXPECT_LT(heard, 2 * frames * 110 / 100);
    // The left channel's rising zero crossings over the middle second.
    std::vector<std::int16_t> left(heard);
    for (std::size_t i = 0; i < heard; ++i)
        left[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(got[4 * i]) |
                                            static_cast<std::uint8_t>(got[4 * i + 1]) << 8);
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = frames / 2; i < frames * 3 / 2; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) {
            const double at = static_cast<double>(i - 1) +
                              left[i - 1] / static_cast<double>(left[i - 1] - left[i]);
            crossings += first >= 0;
            if (first < 0)
                first = at;
            last = at;
        }
    }
    ASSERT_GT(crossings, 0);
    const double expected = 441 * std::pow(2.0, 3 / 12.0);
    EXPECT_NEAR(crossings * 44100 / (last - first), expected, expected * 0.01);
}
