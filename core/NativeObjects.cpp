#include "core/NativeObjects.h"

namespace orvant {

NativeObjects::NativeObjects(EventQueue& queue)
    : queue_(queue), childProcesses_(std::make_shared<ChildProcesses>(queue)) {}

NativeObjects::~NativeObjects() {
    childProcesses_->detach();
}

} // namespace orvant
