#pragma once

#include <cstdint>
#include <string>

namespace orvant {

// What the transfers of an HTTPConnection report; called on the transfers' worker threads.
// Byte counts are the true 64-bit counts; total is 0 when the size is not known.
class HTTPConnectionDelegate {
public:
    virtual ~HTTPConnectionDelegate() = default;
    virtual void completed(std::uint32_t id, const std::string& path) = 0;
    virtual void progress(std::uint32_t id, std::int64_t total, std::int64_t amount) = 0;
    virtual void error(std::uint32_t id, const std::string& url) = 0;
};

} // namespace orvant
