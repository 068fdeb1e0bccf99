#pragma once

#include "core/BrowserLink.h"

#include <memory>

typedef struct _JSCContext JSCContext;

namespace orvant {

class NativeObjects;

// Puts "$$<module>" objects and "$return" into a context's global object. Each function
// holds its module instance, so the instances live as long as the context's objects.
class NativeCall;

// Binds one module instance as "$$<name>" into the context's global object.
void bindModule(JSCContext* context, const std::shared_ptr<NativeCall>& module,
                const std::shared_ptr<NativeObjects>& registry);

void bindContext(JSCContext* context, const std::shared_ptr<NativeObjects>& registry,
                 const std::shared_ptr<BrowserLink>& browser);

} // namespace orvant
