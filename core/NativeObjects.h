#pragma once

#include "core/EventQueue.h"
#include "core/ServiceGroup.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace orvant {

// The registry of one render process: owner of the services every page's modules share. The
// services belong to module groups, built from a table (modules/ModuleTable.cpp) in the stages
// ServiceGroup describes; the registry itself keeps only the event queue and the clipboard.
class NativeObjects {
public:
    explicit NativeObjects(EventQueue& queue, ServiceGroupTable groups = {});
    ~NativeObjects();
    NativeObjects(const NativeObjects&) = delete;
    NativeObjects& operator=(const NativeObjects&) = delete;

    EventQueue& eventQueue() const { return queue_; }
    std::string& clipboard() { return clipboard_; }

    // The group of that type; a registry built without it fails the call that asks.
    template <class Group> Group& group() const {
        for (const auto& entry : groups_)
            if (auto* found = dynamic_cast<Group*>(entry.get()))
                return *found;
        throw std::logic_error(std::string("no service group ") + typeid(Group).name());
    }

private:
    EventQueue& queue_;
    std::string clipboard_;
    std::vector<std::unique_ptr<ServiceGroup>> groups_;
};

} // namespace orvant
