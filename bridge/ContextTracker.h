#pragma once

#include <mutex>
#include <unordered_set>

typedef struct _JSCContext JSCContext;

namespace orvant {

// The script contexts whose page is still there. A wake-up for a context that has gone
// must not run: its page would drain events into a document nobody sees.
class ContextTracker {
public:
    void add(JSCContext* context);
    void remove(JSCContext* context);
    bool isLive(JSCContext* context) const;

private:
    mutable std::mutex lock_;
    std::unordered_set<JSCContext*> live_;
};

} // namespace orvant
