/*
 * Keeps the same state twice: an atomic flag that hasRoom() reads without a system call, and an
 * eventfd that poll() can sleep on beside the caller's stop descriptor. open() and close() change
 * both, and wait() loops until the flag, the stop descriptor or the deadline decides.
 */
#include "core/EventRoom.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvant {

namespace {
// Without an eventfd (the system refused one) the room is looked at this often instead.
constexpr int kFallbackPollMilliseconds = 10;
} // namespace

// The count starts at 1, so the descriptor is readable from the start and agrees with room_ being
// true.
EventRoom::EventRoom() : fd_(::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventRoom::~EventRoom() {
    if (fd_ >= 0)
        ::close(fd_);
}

void EventRoom::open() {
    room_.store(true, std::memory_order_release);
    if (fd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
    }
}

void EventRoom::close() {
    room_.store(false, std::memory_order_release);
    if (fd_ >= 0) {
        // One read takes the whole count back to 0, so poll() no longer reports room.
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
    }
}

EventRoom::Wait EventRoom::wait(int stop, short stopEvents, int milliseconds) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        if (hasRoom())
            return Wait::Room;
        int slice = -1;
        if (milliseconds >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // A wait of 0 ms ends here without looking at the stop descriptor.
            if (left <= 0)
                return Wait::TimedOut;
            slice = static_cast<int>(left);
        }
        if (fd_ < 0 && (slice < 0 || slice > kFallbackPollMilliseconds))
            slice = kFallbackPollMilliseconds;
        pollfd p[2] = {{stop, stopEvents, 0}, {fd_, POLLIN, 0}};
        int ready = ::poll(p, fd_ >= 0 ? 2 : 1, slice);
        if (ready < 0 && errno != EINTR)
            return Wait::Stopped;
        // A wake-up for room is not answered here: the next pass asks hasRoom(), as the room may
        // have closed again meanwhile.
        if (ready > 0 && p[0].revents)
            return Wait::Stopped;
    }
}

} // namespace orvant
