#pragma once

#include "core/EventQueue.h"
#include "net/HTTPConnectionDelegate.h"

namespace orvant {

// Turns what the HTTP transfers report into "http" events; called on their worker threads.
class _HTTPConnectionDelegate : public HTTPConnectionDelegate {
public:
    explicit _HTTPConnectionDelegate(EventQueue& queue) : queue_(queue) {}

    void completed(std::uint32_t id, const std::string& path) override;
    // The true counts in decimal, also past 2 GiB.
    void progress(std::uint32_t id, std::int64_t total, std::int64_t amount) override;
    void error(std::uint32_t id, const std::string& url) override;

private:
    EventQueue& queue_;
};

} // namespace orvant
