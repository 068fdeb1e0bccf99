/*
 * Packs each transfer report into an "http" event, with the transfer id first and every argument
 * as text, and leaves it in the event queue.
 */
#include "modules/http/_HTTPConnectionDelegate.h"

#include "core/NativeCall.h"

namespace orvant {

namespace {
constexpr const char* kModule = "http";
}

void _HTTPConnectionDelegate::completed(std::uint32_t id, const std::string& path) {
    queue_.post(makeEvent(kModule, "completed", {std::to_string(id), path}));
}

void _HTTPConnectionDelegate::progress(std::uint32_t id, std::int64_t total, std::int64_t amount) {
    // For id 7, total 3000000000 and amount 1500 the event carries "7", "3000000000", "1500".
    queue_.post(makeEvent(kModule, "progress",
                          {std::to_string(id), std::to_string(total), std::to_string(amount)}));
}

void _HTTPConnectionDelegate::error(std::uint32_t id, const std::string& url) {
    queue_.post(makeEvent(kModule, "error", {std::to_string(id), url}));
}

} // namespace orvant
