/*
 * Adds up the sizes of texts handed out in two counters and collects once either reaches its
 * budget.
 */
#include "bridge/ScriptGarbage.h"

#include "bridge/EngineEntryPoints.h"

namespace orvant {

ScriptGarbage& ScriptGarbage::ofThisThread() {
    thread_local ScriptGarbage garbage;
    return garbage;
}

void ScriptGarbage::handOut(JSContextRef context, std::size_t bytes) {
    if (bytes == 0)
        return;
    if (bytes >= kLarge)
        large_ += bytes;
    else
        young_ += bytes + kPerText;
    // A 100-byte text adds 196 to young_, so some 85,600 of them bring on a young collection.
    if (large_ < kLargeBudget && young_ < kYoungBudget)
        return;
    // A full collection frees the young garbage too.
    bool full = large_ >= kLargeBudget;
    engine::collect(context, full ? engine::Collection::Full : engine::Collection::Young);
    young_ = 0;
    if (full)
        large_ = 0;
}

} // namespace orvant
