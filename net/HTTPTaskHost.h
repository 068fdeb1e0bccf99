#pragma once

#include "net/HTTPConnectionDelegate.h"

#include <cstdint>

namespace orvant {

class HTTPTask;

// What a transfer needs of the connection that runs it: where results go, the time-outs, and
// the map of running transfers it enters and leaves from its worker thread.
class HTTPTaskHost {
public:
    struct Limits {
        int connectMilliseconds = 10000;
        // A transfer that moves no byte this long fails.
        int stallMilliseconds = 10000;
    };

    virtual HTTPConnectionDelegate* delegate() const = 0;
    virtual const Limits& limits() const = 0;
    virtual void enter(std::uint32_t id, HTTPTask* task) = 0;
    virtual void leave(std::uint32_t id) = 0;

protected:
    ~HTTPTaskHost() = default;
};

} // namespace orvant
