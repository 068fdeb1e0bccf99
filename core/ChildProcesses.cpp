/*
 * Guards the set of unreaped children and the pointer to the event queue with one mutex, so a kill
 * never overlaps a reap and no post runs once detach() has returned.
 */
#include "core/ChildProcesses.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace orvant {

void ChildProcesses::post(std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (queue_)
        queue_->post(std::move(text));
}

void ChildProcesses::detach() {
    std::lock_guard<std::mutex> guard(lock_);
    queue_ = nullptr;
}

void ChildProcesses::add(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    children_.insert(pid);
}

bool ChildProcesses::killGroup(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    if (pid <= 0 || children_.count(pid) == 0)
        return false;
    return ::killpg(pid, SIGKILL) == 0;
}

void ChildProcesses::reap(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    children_.erase(pid);
    int status = 0;
    // Only an interrupting signal repeats the wait; any other error ends it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace orvant
