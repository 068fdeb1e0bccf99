#pragma once

#include "core/NativeCall.h"

#include <memory>
#include <vector>

namespace orvant {

// Fresh instances of every bridge module, in the order pages get them.
std::vector<std::shared_ptr<NativeCall>> createModules(NativeObjects& registry);

} // namespace orvant
