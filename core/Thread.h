#pragma once

#include <thread>

namespace orvant {

// Base of every worker. An owned thread is stopped by its owner and joined with join();
// an auto-delete thread deletes its object when run() returns and is never joined.
class Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool joinable() const { return thread_.joinable(); }
    void join();

protected:
    // Starts run() on a new thread; with autoDelete the object must have been made with new.
    void startThread(bool autoDelete = false);
    virtual void run() = 0;

private:
    static void entry(Thread* self, bool autoDelete);
    std::thread thread_;
};

} // namespace orvant
