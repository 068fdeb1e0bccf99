#pragma once

#include "core/NativeCall.h"
#include "core/ServiceGroup.h"

#include <memory>
#include <vector>

namespace orvant {

// The one table of the module groups. Adding a group means its own folder plus a row here.

// The groups whose services the registry builds, in construction order (ServiceGroup says how
// teardown follows it).
ServiceGroupTable serviceGroups();

// Fresh instances of every bridge module, in the order pages get them.
std::vector<std::shared_ptr<NativeCall>> createModules(NativeObjects& registry);

} // namespace orvant
