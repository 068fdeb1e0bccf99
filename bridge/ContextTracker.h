#pragma once

#include <mutex>
#include <unordered_map>

typedef struct _JSCContext JSCContext;
typedef const struct OpaqueJSContext* JSContextRef;

namespace orvant {

// The script contexts whose page is still there. A wake-up for a context that has gone
// must not run: its page would drain events into a document nobody sees.
class ContextTracker {
public:
    // `raw` is the C API form of the same global context.
    void add(JSCContext* context, JSContextRef raw);
    void remove(JSCContext* context);
    bool isLive(JSCContext* context) const;
    // The live context of that global context, or null.
    JSCContext* find(JSContextRef raw) const;

private:
    mutable std::mutex lock_;
    std::unordered_map<JSCContext*, JSContextRef> live_;
};

} // namespace orvant
