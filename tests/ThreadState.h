#pragma once

#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvant::test {

// How many other threads of this process wait in poll() or ppoll() now, read from
// /proc/self/task/<tid>/syscall: a reader blocked on a quiet line can be seen there, so a test
// need not sleep and hope that it has got that far.
inline int threadsInPoll() {
    const long self = static_cast<long>(::syscall(SYS_gettid));
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::stol(entry->d_name) == self)
            continue;
        std::ifstream file(std::string("/proc/self/task/") + entry->d_name + "/syscall");
        long number = -1;
        if (!(file >> number))
            continue;
#ifdef SYS_poll
        if (number == SYS_poll)
            ++count;
#endif
        if (number == SYS_ppoll)
            ++count;
    }
    ::closedir(tasks);
    return count;
}

} // namespace orvant::test
