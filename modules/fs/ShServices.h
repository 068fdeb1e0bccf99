#pragma once

#include "core/ChildProcesses.h"
#include "core/ServiceGroup.h"

#include <memory>

namespace orvant {

// The sh module's part of the registry: the children it started. Their output readers may
// outlive the registry, so they share the list, and the registry's teardown cuts its line.
class ShServices : public ServiceGroup {
public:
    explicit ShServices(NativeObjects& registry);

    const std::shared_ptr<ChildProcesses>& children() const { return children_; }

    void releaseClients() override { children_->detach(); }

private:
    std::shared_ptr<ChildProcesses> children_;
};

} // namespace orvant
