/*
 * Turns a relative wait into the absolute wall-clock deadline that sem_timedwait needs.
 */
#include "audio/Semaphore.h"

#include <cerrno>
#include <ctime>

namespace orvant {

bool Semaphore::wait(int milliseconds) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // A signal restarts the wait with the same deadline, so interruptions never lengthen it.
    while (sem_timedwait(&sem_, &until) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace orvant
