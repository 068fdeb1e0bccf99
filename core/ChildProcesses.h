#pragma once

#include "core/EventQueue.h"

#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>

namespace orvant {

// The children one registry started and has not reaped yet, and the line their output
// readers post through. Readers outlive the registry, so they hold this by shared pointer and
// the registry cuts the line (detach) when it goes.
class ChildProcesses {
public:
    explicit ChildProcesses(EventQueue& queue) : queue_(&queue) {}
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Posts an event string unless the registry is gone.
    void post(std::string text);
    void detach();

    // A child that runs as the leader of its own process group.
    void add(pid_t pid);
    // SIGKILL to the group of a child of ours; false for any other id. A child stays listed
    // until reaped, so its id cannot have been reused by then.
    bool killGroup(pid_t pid);
    // Forgets and reaps an exited child in one step, so no kill can reach a reused id.
    void reap(pid_t pid);

private:
    std::mutex lock_;
    EventQueue* queue_;
    std::set<pid_t> children_;
};

} // namespace orvant
