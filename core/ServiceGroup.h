#pragma once

#include <memory>
#include <span>
#include <string_view>

namespace orvant {

class NativeObjects;

// What one module group keeps in the registry: its services, their delegates and any lists of
// clients. The registry runs each stage for every group before the next stage, so the services
// of all groups exist before the first delegate, and the delegates before any wiring.
// Construction: createServices, createDelegates, wire, createLate, each in table order.
// Teardown: releaseClients in table order, deleteServices and deleteLate in reverse table
// order, deleteDelegates in table order; then the groups themselves go.
class ServiceGroup {
public:
    explicit ServiceGroup(NativeObjects& registry) : registry_(registry) {}
    virtual ~ServiceGroup() = default;
    ServiceGroup(const ServiceGroup&) = delete;
    ServiceGroup& operator=(const ServiceGroup&) = delete;

    virtual void createServices() {}
    virtual void createDelegates() {}
    virtual void wire() {}
    // Services that need the wiring done first (audio units with their player and recorder).
    virtual void createLate() {}

    virtual void releaseClients() {}
    virtual void deleteServices() {}
    virtual void deleteLate() {}
    virtual void deleteDelegates() {}

protected:
    NativeObjects& registry() const { return registry_; }

private:
    NativeObjects& registry_;
};

// One row of the table the registry is built from.
struct ServiceGroupEntry {
    std::string_view name;
    std::unique_ptr<ServiceGroup> (*create)(NativeObjects& registry);
};

template <class Group> std::unique_ptr<ServiceGroup> makeServiceGroup(NativeObjects& registry) {
    return std::make_unique<Group>(registry);
}

using ServiceGroupTable = std::span<const ServiceGroupEntry>;

} // namespace orvant
