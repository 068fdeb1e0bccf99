#include "net/SerialPort.h"

#include "ThreadState.h"
#include "TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace orvant;

namespace {

// A pseudo-terminal pair: the test holds the master, the port under test opens the slave.
struct Pty {
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        path = name;
    }
    ~Pty() {
        ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    // Lets the port be the only opener of the slave.
    void dropSlave() {
        ::close(slave);
        slave = -1;
    }
    int master = -1, slave = -1;
    std::string path;
};

std::string readAvailable(int fd, std::chrono::milliseconds wait) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + orvant::test::scaled(wait);
    char buffer[4096];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (std::chrono::steady_clock::now() < until) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

} // namespace

TEST(SerialPort, AddressesNameDevices) {
    struct Case {
        const char* address;
        const char* path; // null: refused
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM3", "/dev/ttyS2"},
        {"COM12", "/dev/ttyS11"},
        {"COM/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/ttyACM1", "/dev/ttyACM1"},
        {"/dev/pts/4", "/dev/pts/4"},
        {"COM0", nullptr},
        {"COM", nullptr},
        {"COMx", nullptr},
        {"COM03", nullptr},
        {"COM/etc/passwd", nullptr},
        {"COM/dev/../etc/passwd", nullptr},
        {"/dev/", nullptr},
        {"/dev/pts/..", nullptr},
        {"com3", nullptr},
    };
    for (const auto& c : cases) {
        auto path = SerialPort::devicePath(c.address);
        if (c.path)
            EXPECT_EQ(path, std::optional<std::string>(c.path)) << c.address;
        else
            EXPECT_FALSE(path) << c.address << " gave " << *path;
    }
    EXPECT_TRUE(SerialPort::isSerialAddress("COM3"));
    EXPECT_TRUE(SerialPort::isSerialAddress("/dev/ttyS0"));
    EXPECT_FALSE(SerialPort::isSerialAddress("com3"));
}

TEST(SerialPort, OpensAtAnyRateOrKeepsTheCurrentOne) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path, 31250)) << pty.path;
    EXPECT_EQ(SerialPort::currentBaud(pty.master), 31250u);
    port.close();

    termios settings{};
    ASSERT_EQ(::tcgetattr(pty.slave, &settings), 0);
    ::cfsetspeed(&settings, B38400);
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &settings), 0);
    ASSERT_TRUE(port.open(pty.path, 0));
    EXPECT_EQ(SerialPort::currentBaud(pty.master), 38400u);
    // Raw: no echo, no line editing, no flow-control characters eaten.
    ASSERT_EQ(::tcgetattr(pty.slave, &settings), 0);
    EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | ICRNL), 0u);
}

// A port keeps its settings after the last close (a pseudo-terminal that another program holds
// open does too), so the next program would otherwise find it raw, at our rate, exclusive.
TEST(SerialPort, CloseGivesTheLineBackAsItWas) {
    for (unsigned baud : {31250u, 0u}) {
        Pty pty; // the slave stays open, as another program's would
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
        ASSERT_NE(before.c_lflag & ECHO, 0u) << "a new pseudo-terminal echoes";
        const auto baudBefore = SerialPort::currentBaud(pty.master);
        {
            SerialPort port;
            ASSERT_TRUE(port.open(pty.path, baud)) << pty.path;
            termios open{};
            ASSERT_EQ(::tcgetattr(pty.slave, &open), 0);
            EXPECT_EQ(open.c_lflag & ECHO, 0u);
            port.close();
        }
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(after.c_iflag, before.c_iflag) << baud;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << baud;
        EXPECT_EQ(after.c_cflag, before.c_cflag) << baud;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << baud;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), sizeof after.c_cc),
                  std::string(reinterpret_cast<char*>(before.c_cc), sizeof before.c_cc))
            << baud;
        EXPECT_EQ(SerialPort::currentBaud(pty.master), baudBefore) << baud;
        int exclusive = -1;
        ASSERT_EQ(::ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << baud;
    }
}

TEST(SerialPort, ASecondOpenerIsRefused) {
    Pty pty;
    SerialPort first, second;
    ASSERT_TRUE(first.open(pty.path, 9600));
    EXPECT_FALSE(second.open(pty.path, 9600));
    first.close();
    EXPECT_TRUE(second.open(pty.path, 9600));
}

TEST(SerialPort, NonTerminalsAndMissingDevicesAreRefused) {
    SerialPort port;
    EXPECT_FALSE(port.open("/dev/null", 9600));
    EXPECT_FALSE(port.open("/dev/ttyS-none", 9600));
}

TEST(SerialPort, BytesGoBothWaysAndAReadEndsWhenTheLineIsQuiet) {
    Pty pty;
    pty.dropSlave();
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path, 31250));

    std::string binary = {'\x00', '\x11', '\x13', '\r', '\n', '\x7f', '\xf0', '\x03'};
    ASSERT_EQ(port.write(binary.data(), binary.size(), 1000), (ssize_t)binary.size());
    EXPECT_EQ(readAvailable(pty.master, std::chrono::milliseconds(100)), binary);

    // Two bursts 300 ms apart come as two reads; what has arrived together as one. A loaded
    // machine can delay the reader by more than the quiet time, so nothing here hangs on timing:
    // the reads are woken after 10 s at the latest.
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, orvant::test::scaled(std::chrono::seconds(10)),
                              [&] { return finished; }))
            (void)!::write(wake[1], "x", 1);
    });
    const std::string first = "abc" + binary;
    std::thread peer([&] {
        ASSERT_EQ(::write(pty.master, first.data(), first.size()), (ssize_t)first.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::write(pty.master, "def", 3), 3);
    });
    // No early return below: the threads are joined whatever the reads gave.
    char buffer[4096];
    auto next = [&] {
        ssize_t n = port.read(buffer, sizeof buffer, wake[0]);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    };
    EXPECT_EQ(next(), first);
    EXPECT_EQ(next(), "def");
    peer.join();
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    changed.notify_all();
    watchdog.join();
    ::close(wake[0]);
    ::close(wake[1]);
}

TEST(SerialPort, AReadBlockedOnAQuietLineEndsWhenWoken) {
    Pty pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.path, 9600));
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    // Woken once the read is blocked (this thread in its poll), or after 10 s in any case.
    std::thread closer([&] {
        const auto end =
            std::chrono::steady_clock::now() + orvant::test::scaled(std::chrono::seconds(10));
        while (orvant::test::threadsInPoll() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(::write(wake[1], "x", 1), 1);
    });
    char buffer[16];
    EXPECT_EQ(port.read(buffer, sizeof buffer, wake[0]), 0);
    closer.join();
    ::close(wake[0]);
    ::close(wake[1]);
}
