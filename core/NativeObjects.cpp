/*
 * Creates the service groups from the table and takes them through their stages, one full loop per
 * stage.
 */
#include "core/NativeObjects.h"

namespace orvant {

NativeObjects::NativeObjects(EventQueue& queue, ServiceGroupTable groups) : queue_(queue) {
    // While this loop runs, group() finds only the rows already created, so a group's constructor
    // cannot rely on later ones.
    for (const ServiceGroupEntry& entry : groups)
        groups_.push_back(entry.create(*this));
    for (auto& g : groups_)
        g->createServices();
    for (auto& g : groups_)
        g->createDelegates();
    for (auto& g : groups_)
        g->wire();
    for (auto& g : groups_)
        g->createLate();
}

NativeObjects::~NativeObjects() {
    for (auto& g : groups_)
        g->releaseClients();
    // Reverse iterators rather than std::views::reverse, which clang 14 (the fuzzing build)
    // cannot compile against libstdc++ 12.
    for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
        (*g)->deleteServices();
    for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
        (*g)->deleteLate();
    for (auto& g : groups_)
        g->deleteDelegates();
    groups_.clear();
}

} // namespace orvant
