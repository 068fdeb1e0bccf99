/*
 * Runs one transfer on a worker thread and gives the transfers their common libcurl set-up and
 * reporting. start() blocks until the worker has handed over its id through a promise. While
 * libcurl runs, it calls back into header() and watch(); the latter turns a set stop flag or a
 * stall into an abort. Results go to the connection's delegate, if there is one.
 */
#include "net/HTTPTask.h"

#include "net/CurlHandle.h"
#include "net/HTTPTaskHost.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace orvant {

HTTPTask::HTTPTask(HTTPTaskHost& connection, std::string url, std::string file)
    : connection_(connection), url_(std::move(url)), file_(std::move(file)) {}

HTTPTask::~HTTPTask() {
    join();
}

std::uint32_t HTTPTask::start() {
    // A promise gives out its future only once, so a task can be started only once.
    auto id = started_.get_future();
    startThread();
    return id.get();
}

void HTTPTask::run() {
    id_ = static_cast<std::uint32_t>(::gettid());
    connection_.enter(id_, this);
    started_.set_value(id_);
    transfer();
    // Leaves the map before done_ is set, so a task that reads as done is no longer found there.
    connection_.leave(id_);
    done_ = true;
}

bool HTTPTask::schemeAllowed(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    char* scheme = nullptr;
    bool allowed = false;
    // With no flags set, the parser refuses a URL that names no scheme, so "host/file" is not
    // allowed.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        std::string s = scheme;
        allowed = s == "http" || s == "https";
    }
    curl_free(scheme);
    curl_url_cleanup(parsed);
    return allowed;
}

void HTTPTask::configure(void* handle) {
    auto* curl = static_cast<CURL*>(handle);
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // Keeps libcurl from using signals for time-outs, which would act on the whole process and not
    // just this worker.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tarvik");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(connection_.limits().connectMilliseconds));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kBufferSize));
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kBufferSize));
    // Certificates and host names are always checked; the system's store unless the standard
    // variables name another.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        if (const char* file = std::getenv(name); file && *file) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, file);
            break;
        }
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
    // Progress calls are off by default; without this watch() would never run, and a transfer that
    // moves nothing could be neither cancelled nor ended as stalled.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HTTPTask::watch);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HTTPTask::header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
}

std::size_t HTTPTask::header(char* line, std::size_t, std::size_t size, void* self) {
    auto* task = static_cast<HTTPTask*>(self);
    // Anything but the size handed in makes libcurl end the transfer with an error.
    return task->lengths_.feed(std::string_view(line, size)) ? size : 0;
}

int HTTPTask::watch(void* self, std::int64_t, std::int64_t downloaded, std::int64_t,
                    std::int64_t uploaded) {
    auto* task = static_cast<HTTPTask*>(self);
    if (task->stopped_)
        return 1;
    // libcurl calls this at least about once a second, also while nothing moves.
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::int64_t moved = downloaded + uploaded;
    // lastMoved_ starts at -1, so the first call starts the clock even at 0 bytes. With a limit of
    // 10000 and the last movement at 5000, a call at 15000 goes on and one at 15001 aborts.
    if (moved != task->lastMoved_) {
        task->lastMoved_ = moved;
        task->lastMoveTime_ = now;
        return 0;
    }
    return now - task->lastMoveTime_ > task->connection_.limits().stallMilliseconds ? 1 : 0;
}

void HTTPTask::fail() {
    stopped_ = true;
    // Read once into a local, so that the null check and the call use the same pointer even if the
    // delegate changes in between.
    if (auto* delegate = connection_.delegate())
        delegate->error(id_, url_);
}

void HTTPTask::reportProgress(std::int64_t total, std::int64_t done) {
    if (auto* delegate = connection_.delegate())
        delegate->progress(id_, total, done);
}

void HTTPTask::reportCompleted(const std::string& path) {
    if (auto* delegate = connection_.delegate())
        delegate->completed(id_, path);
}

} // namespace orvant
