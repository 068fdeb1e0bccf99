#include "net/SerialPort.h"

// termios2 is only in the kernel's headers, which clash with glibc's <termios.h>; this file
// uses the kernel's alone, and ioctl for everything.
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::isSerialAddress(const std::string& address) {
    return address.rfind("COM", 0) == 0 || address.rfind("/dev/", 0) == 0;
}

std::optional<std::string> SerialPort::devicePath(const std::string& address) {
    std::string path;
    if (address.rfind("COM/", 0) == 0) {
        path = address.substr(3);
    } else if (address.rfind("COM", 0) == 0) {
        std::string digits = address.substr(3);
        if (digits.empty() || digits.size() > 4 || digits[0] == '0' ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return "/dev/ttyS" + std::to_string(std::stoi(digits) - 1);
    } else {
        path = address;
    }
    if (path.rfind("/dev/", 0) != 0 || path.size() == 5)
        return std::nullopt;
    // A device below /dev/, not a way out of it.
    if (path.find("/../") != std::string::npos || path.ends_with("/.."))
        return std::nullopt;
    return path;
}

std::optional<unsigned> SerialPort::currentBaud(int fd) {
    termios2 settings{};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return std::nullopt;
    return settings.c_ospeed;
}

bool SerialPort::open(const std::string& path, unsigned baud) {
    close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    auto original = std::make_unique<termios2>();
    bool changed = false, madeExclusive = false;
    auto fail = [&] {
        int saved = errno;
        restore(fd, changed ? original.get() : nullptr, madeExclusive);
        ::close(fd);
        errno = saved;
        return false;
    };
    // A terminal only; TIOCEXCL keeps out other openers (except privileged ones), the lock
    // keeps out every program that locks as we do.
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) ||
        ::ioctl(fd, TCGETS2, original.get()) != 0)
        return fail();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail();
    // Exclusive only while we hold it, unless it already was (or cannot tell).
    int wasExclusive = 1;
    ::ioctl(fd, TIOCGEXCL, &wasExclusive);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail();
    madeExclusive = wasExclusive == 0;
    if (::ioctl(fd, TCFLSH, TCIOFLUSH) != 0)
        return fail();

    // Raw bytes; character size, parity, stop bits and hardware flow control stay as they are.
    termios2 settings = *original;
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                          IXANY | IUCLC | IMAXBEL);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag |= CREAD | CLOCAL;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (baud != 0) {
        settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
        settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        settings.c_ispeed = baud;
        settings.c_ospeed = baud;
    }
    changed = true;
    if (::ioctl(fd, TCSETS2, &settings) != 0)
        return fail();
    if (baud != 0) {
        termios2 applied{};
        if (::ioctl(fd, TCGETS2, &applied) != 0 || applied.c_ospeed != baud) {
            errno = EINVAL;
            return fail();
        }
    }
    // Lines without modem control (pseudo-terminals) have no DTR to raise.
    int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIS, &dtr);
    fd_ = fd;
    saved_ = std::move(original);
    madeExclusive_ = madeExclusive;
    return true;
}

void SerialPort::restore(int fd, const termios2* settings, bool clearExclusive) {
    // A real port keeps its settings after the last close, so the next program would find it
    // raw and at our rate; a pseudo-terminal another program holds keeps them as well.
    if (settings)
        ::ioctl(fd, TCSETS2, settings);
    if (clearExclusive)
        ::ioctl(fd, TIOCNXCL);
}

void SerialPort::close() {
    if (fd_ < 0)
        return;
    int fd = fd_;
    fd_ = -1;
    int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIC, &dtr);
    ::ioctl(fd, TCFLSH, TCIOFLUSH);
    restore(fd, saved_.get(), madeExclusive_);
    saved_.reset();
    madeExclusive_ = false;
    ::close(fd);
}

ssize_t SerialPort::read(void* buffer, std::size_t size, int wakeFd) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int n = ::poll(p, wakeFd >= 0 ? 2 : 1, done == 0 ? -1 : kQuietMilliseconds);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (wakeFd >= 0 && (p[1].revents & POLLIN))
            return 0;
        if (n == 0)
            break; // quiet for 10 ms after some bytes
        if (p[0].revents & POLLNVAL)
            return -1;
        ssize_t got = ::read(fd_, bytes + done, size - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            // End of file or an error (EIO once the other end has hung up).
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
    }
    return static_cast<ssize_t>(done);
}

ssize_t SerialPort::write(const void* buffer, std::size_t size, int stallMilliseconds) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            int ready = ::poll(&p, 1, stallMilliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return -1;
            continue;
        }
        return -1;
    }
    return static_cast<ssize_t>(done);
}

} // namespace orvant
