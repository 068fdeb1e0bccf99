#include "core/Thread.h"

namespace orvant {

Thread::~Thread() {
    // Owners join before their own members go; this is only the last guard.
    if (thread_.joinable())
        thread_.join();
}

void Thread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void Thread::entry(Thread* self, bool autoDelete) {
    self->run();
    if (autoDelete)
        delete self;
}

void Thread::startThread(bool autoDelete) {
    if (autoDelete) {
        std::thread(entry, this, true).detach();
    } else {
        thread_ = std::thread(entry, this, false);
    }
}

} // namespace orvant
