/*
 * Repeats write() until the whole buffer is out, and answers 0 or an errno value.
 */
#include "platform/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace orvant {

int writeAll(int fd, const void* data, std::size_t size) {
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, next, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // Ends with an error, since trying again might loop forever.
        if (n == 0)
            return EIO;
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace orvant
