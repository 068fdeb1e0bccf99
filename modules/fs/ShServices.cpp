/*
 * Creates the child list, giving it the registry's event queue to post to.
 */
#include "modules/fs/ShServices.h"

#include "core/NativeObjects.h"

namespace orvant {

ShServices::ShServices(NativeObjects& registry)
    : ServiceGroup(registry), children_(std::make_shared<ChildProcesses>(registry.eventQueue())) {}

} // namespace orvant
