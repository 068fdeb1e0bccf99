#pragma once

#include <cstddef>

typedef const struct OpaqueJSContext* JSContextRef;

namespace orvant {

// What a page makes of the texts the bridge hands it is garbage soon after: the event text,
// the pieces the page splits it into, a handler's arguments. JavaScriptCore sizes its nursery
// by the live heap and the machine's memory and sweeps the dead lazily, so a page taking a
// flooding peer's texts at full speed held 100 to 450 MB of them at any moment. The bridge
// therefore counts what it hands out and asks for a collection every few MB: a young one after
// short texts, whose cells the allocator reuses (and so sweeps) soon, a full one after large
// texts, whose buffers hang on a few cells that the lazy sweep reaches late.
//
// Render thread only. One per thread, as a thread's contexts share one engine heap.
class ScriptGarbage {
public:
    // Texts of at least this many bytes count as large.
    static constexpr std::size_t kLarge = 4096;
    // Bytes of texts between collections: what the page may hold dead on top of its own.
    static constexpr std::size_t kYoungBudget = std::size_t{16} << 20;
    static constexpr std::size_t kLargeBudget = std::size_t{32} << 20;
    // What the page's handling of one short text adds, on average, to its garbage.
    static constexpr std::size_t kPerText = 96;

    static ScriptGarbage& ofThisThread();

    // A text of `bytes` is about to become a string of `context`'s page; a collection runs
    // first when the budget is spent, so the new string is not yet there to be kept alive.
    void handOut(JSContextRef context, std::size_t bytes);

private:
    std::size_t young_ = 0;
    std::size_t large_ = 0;
};

} // namespace orvant
