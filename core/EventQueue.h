#pragma once

#include "core/EventTrigger.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvant {

// The one queue of event strings per render process. post() from any thread; start(),
// next(), handedOut() and the application name on the render thread only.
class EventQueue {
public:
    explicit EventQueue(std::shared_ptr<EventTrigger> trigger);

    // Answers the text's number in posting order, from 1 on: the page has taken the text once
    // handedOut() has reached it.
    std::uint64_t post(std::string text);
    void start(bool enable);
    std::string next();
    // How many texts next() has given to the page so far.
    std::uint64_t handedOut() const { return handedOutTotal_; }

    const std::string& appName() const { return appName_; }
    void setAppName(std::string name) { appName_ = std::move(name); }

    // For tests and benchmarks: whether a wake-up is scheduled or a drain is running.
    bool deliveryPending() const;

private:
    // Texts in posting order. Short ones are copied back to back into `bytes`, so their memory
    // is made and freed by the thread that posted them and the batch's buffers are reused;
    // long ones are moved in whole, as copying them would cost more than their allocation.
    struct Batch {
        struct Entry {
            std::size_t at;   // offset in `bytes`, or index in `whole`
            std::size_t size; // bytes of a short text
            bool isWhole;
        };
        std::vector<Entry> entries;
        std::string bytes;
        std::vector<std::string> whole;
        void add(std::string&& text);
        void clear();
    };

    mutable std::mutex lock_;
    Batch queue_;
    Batch taken_;                      // render thread only
    std::size_t handedOut_ = 0;        // entries of taken_ already given to the page
    std::uint64_t posted_ = 0;         // under lock_
    std::uint64_t handedOutTotal_ = 0; // render thread only
    std::shared_ptr<EventTrigger> trigger_;
    bool pending_ = false;
    std::string appName_ = "unknown";
};

} // namespace orvant
