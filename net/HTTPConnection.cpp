/*
 * Starts uploads and downloads and keeps their tasks. owned_ holds each task until it is done,
 * while tasks_ finds by id those that have entered and not yet left. The public calls belong to
 * one thread, and mutex_ guards tasks_.
 */
#include "net/HTTPConnection.h"

#include "net/HTTPDownload.h"
#include "net/HTTPTask.h"
#include "net/HTTPUpload.h"

namespace orvant {

HTTPConnection::HTTPConnection(Limits limits) : limits_(limits) {}

HTTPConnection::~HTTPConnection() {
    {
        // The lock ends with this block, before the workers are joined: one that still has to call
        // leave() needs mutex_ and would otherwise never finish.
        std::lock_guard guard(mutex_);
        for (auto& [id, task] : tasks_)
            task->stop();
        // Also those between leaving the map and ending.
        for (auto& task : owned_)
            task->stop();
    }
    // Each task's destruction joins its worker.
    owned_.clear();
}

std::int64_t HTTPConnection::download(const std::string& url, const std::string& path) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    // An empty path is let through to the task here, whereas upload() refuses it.
    if (url.empty())
        return -1;
    return start(std::make_unique<HTTPDownload>(*this, url, path));
}

std::int64_t HTTPConnection::upload(const std::string& url, const std::string& path) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    if (url.empty() || path.empty())
        return -1;
    return start(std::make_unique<HTTPUpload>(*this, url, path));
}

std::int64_t HTTPConnection::start(std::unique_ptr<HTTPTask> task) {
    reap();
    HTTPTask* raw = task.get();
    // Stored before it starts, so the task has its owner while it runs; raw is needed because the
    // move empties task.
    owned_.push_back(std::move(task));
    return raw->start();
}

void HTTPConnection::cancel(std::uint32_t id) {
    ORVANT_REQUIRE_OWNER(renderThread_);
    // Held during stop(), so the task cannot leave the map in between. An id that is unknown or
    // has already left is ignored.
    std::lock_guard guard(mutex_);
    if (auto it = tasks_.find(id); it != tasks_.end())
        it->second->stop();
}

void HTTPConnection::enter(std::uint32_t id, HTTPTask* task) {
    std::lock_guard guard(mutex_);
    tasks_.emplace(id, task);
}

void HTTPConnection::leave(std::uint32_t id) {
    std::lock_guard guard(mutex_);
    tasks_.erase(id);
}

void HTTPConnection::reap() {
    // Tasks that are done have nothing left but returning from their thread.
    owned_.remove_if([](const std::unique_ptr<HTTPTask>& task) { return task->done(); });
}

} // namespace orvant
