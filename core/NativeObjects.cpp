#include "core/NativeObjects.h"

#include <ranges>

namespace orvant {

NativeObjects::NativeObjects(EventQueue& queue, ServiceGroupTable groups) : queue_(queue) {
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
    for (auto& g : std::views::reverse(groups_))
        g->deleteServices();
    for (auto& g : std::views::reverse(groups_))
        g->deleteLate();
    for (auto& g : groups_)
        g->deleteDelegates();
    groups_.clear();
}

} // namespace orvant
