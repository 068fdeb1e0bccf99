#pragma once

#include "core/Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvant {

// Calls its proc's tick() once per period on a thread of its own until stopped. The owner
// deletes it; destruction stops and joins the thread.
class Timer : public Thread {
public:
    class Proc {
    public:
        virtual ~Proc() = default;
        virtual void tick() = 0;
    };

    explicit Timer(Proc& proc) : proc_(proc) {}
    ~Timer() override;

    // (Re)starts the thread; a running one is stopped and joined first.
    void start(std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    void stop();

protected:
    void run() override;

private:
    Proc& proc_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = true;
    std::chrono::milliseconds period_{0};
};

} // namespace orvant
