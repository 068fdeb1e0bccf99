#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

struct termios2;

namespace orvant {

// A serial line on termios: opened exclusively, raw, at any rate (termios2), DTR raised while
// open; closing gives the line back with the settings and openness it had before. Reads wait on the
// line and on a wake descriptor, so another thread can end a blocked read without closing a
// descriptor it may still use.
class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // baud 0 keeps the line's current rate. False when the device does not exist, is not a
    // terminal, is held by another program or refuses the settings.
    bool open(const std::string& path, unsigned baud);
    // Drops DTR, discards what is queued both ways, restores the line's former settings, lets
    // others open it again and closes.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Waits for bytes, then returns what came until the line was quiet for 10 ms or `size`
    // was reached. 0 when `wakeFd` became readable, -1 on an error or hang-up.
    ssize_t read(void* buffer, std::size_t size, int wakeFd);
    // Every byte, or -1 when the line failed or took none for stallMilliseconds.
    ssize_t write(const void* buffer, std::size_t size, int stallMilliseconds);

    // The device an address names: "COM<n>" is /dev/ttyS<n-1>, "COM/dev/..." and "/dev/..."
    // name the path itself. Anything else (also "com3", "COM0", a path with "..") is none.
    static std::optional<std::string> devicePath(const std::string& address);
    // Whether an address is meant as a serial port at all.
    static bool isSerialAddress(const std::string& address);
    // The output rate a terminal is set to (termios2), for checks.
    static std::optional<unsigned> currentBaud(int fd);

    static constexpr int kQuietMilliseconds = 10;

private:
    // Puts back what open changed: these settings (when given) and the exclusive mode.
    static void restore(int fd, const termios2* settings, bool clearExclusive);

    int fd_ = -1;
    std::unique_ptr<termios2> saved_; // the settings before open
    bool madeExclusive_ = false;      // open turned exclusive mode on
};

} // namespace orvant
