#pragma once

#include <thread>

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

namespace orvant {

// The one thread a part's "on the render thread only" methods belong to. It is the thread that
// made the part; a debug build stops the program at once, naming the method, when such a method
// runs on another, so a wrong caller shows on its first call instead of as a rare race. Release
// builds keep and check nothing.
//
//     void EventQueue::start(bool enable) {
//         ORVANT_REQUIRE_OWNER(renderThread_);
class ThreadOwner {
public:
#ifdef NDEBUG
    void require(const char*) const {}
#else
    void require(const char* method) const {
        if (std::this_thread::get_id() == owner_)
            return;
        std::fprintf(stderr, "%s called off its owning thread\n", method);
        std::abort();
    }

private:
    std::thread::id owner_ = std::this_thread::get_id();
#endif
};

#define ORVANT_REQUIRE_OWNER(owner) (owner).require(__PRETTY_FUNCTION__)

} // namespace orvant
