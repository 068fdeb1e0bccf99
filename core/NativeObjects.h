#pragma once

#include "bridge/EventQueue.h"
#include "core/ChildProcesses.h"

#include <memory>
#include <string>

namespace orvant {

// The registry of one render process: owner of the services every page's modules share.
// Services are built in the constructor and torn down in the destructor in fixed orders.
class NativeObjects {
public:
    explicit NativeObjects(EventQueue& queue);
    ~NativeObjects();
    NativeObjects(const NativeObjects&) = delete;
    NativeObjects& operator=(const NativeObjects&) = delete;

    EventQueue& eventQueue() const { return queue_; }
    std::string& clipboard() { return clipboard_; }
    // Children of the sh module; their readers may outlive the registry.
    const std::shared_ptr<ChildProcesses>& childProcesses() const { return childProcesses_; }

private:
    EventQueue& queue_;
    std::string clipboard_;
    std::shared_ptr<ChildProcesses> childProcesses_;
};

} // namespace orvant
