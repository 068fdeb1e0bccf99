#pragma once

#include "core/ChildProcesses.h"
#include "core/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace orvant {

// A command line run by /bin/sh in a process group of its own, its standard output read on
// a thread of this object. The object deletes itself when the output ends and the child has
// been reaped; the caller keeps no pointer to it.
class Process : public Thread {
public:
    // Called on the reader thread with each piece of output (at most 512 bytes as read, CR LF
    // made LF), then once with the empty text for the end. Null drops the output.
    using Callback = std::function<void(std::uint32_t pid, const std::string& text)>;

    // `children` (may be null) lists the child from start until it is reaped.
    Process(std::shared_ptr<ChildProcesses> children, Callback callback);
    ~Process() override;

    // Returns the child's id, or 0 when none could be started; the reader runs in either case
    // and the object must have been made with new.
    std::uint32_t start(const std::string& commandLine);

    static constexpr std::size_t kPieceSize = 512;

protected:
    void run() override;

private:
    std::shared_ptr<ChildProcesses> children_;
    Callback callback_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    pid_t pid_ = 0;
};

// One piece of output as text: up to its first zero byte, CR LF made LF. A UTF-8 sequence cut
// by the end of the piece is left in `carry` for the next one (and not when `last`).
std::string outputPieceText(std::string& carry, const char* data, std::size_t size, bool last);

} // namespace orvant
