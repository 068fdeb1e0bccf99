#pragma once

#include <semaphore.h>

namespace orvant {

// A POSIX semaphore: post() is safe on the sound server's real-time callback, where a
// condition variable's mutex is not.
class Semaphore {
public:
    Semaphore() { sem_init(&sem_, 0, 0); }
    ~Semaphore() { sem_destroy(&sem_); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void post() { sem_post(&sem_); }
    // Waits at most the given milliseconds; true when posted.
    bool wait(int milliseconds);

private:
    sem_t sem_;
};

} // namespace orvant
