#include "core/NativeObjects.h"

namespace orvant {

NativeObjects::NativeObjects(EventQueue& queue) : queue_(queue) {}

NativeObjects::~NativeObjects() = default;

} // namespace orvant
