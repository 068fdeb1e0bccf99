#pragma once

#include "audio/AudioPlayerDelegate.h"
#include "audio/AudioRecorderDelegate.h"

#include "TimeScale.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvant::test {

// What a player or recorder told its delegate, in order, with the thread each came on.
struct AudioReports : AudioPlayerDelegate, AudioRecorderDelegate {
    std::mutex lock;
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    void note(const std::string& what) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(what);
        threads.push_back(std::this_thread::get_id());
    }
    void eof(const std::string&) override { note("eof"); }
    void stopped(const std::string&) override { note("stop"); }
    void error(const std::string&) override { note("error"); }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }
    bool saw(const std::string& what) {
        for (const auto& s : all())
            if (s == what)
                return true;
        return false;
    }
};

// Polls `done` every 5 ms until it holds, up to `limit` stretched by the time scale.
template <class F>
bool waitFor(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace orvant::test
