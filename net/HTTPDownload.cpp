/*
 * Fetches a URL into a file through libcurl. The transfer settles the destination name, opens a
 * partial file in the same folder and then blocks in libcurl, which hands the body piece by piece
 * to a write callback. The two share a Sink on the transfer's stack, holding the descriptor, the
 * byte count and a flag for a refused piece. The partial file takes the destination's name only
 * after it was closed without error.
 */
#include "net/HTTPDownload.h"

#include "net/CurlHandle.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

namespace {

struct Sink {
    HTTPDownload* task;
    CURL* curl;
    int fd;
    std::int64_t done = 0;
    bool refused = false; // status other than 200, or a failed write
};

} // namespace

std::string HTTPDownload::urlExtension(const std::string& url) {
    // Query and fragment go first, since they may hold slashes and dots of their own:
    // "a.zip?f=b/c.d" leaves "a.zip", which gives ".zip".
    std::string rest = url.substr(0, url.find_first_of("?#"));
    // The path starts after the authority; a URL without a path has no file name.
    if (auto scheme = rest.find("://"); scheme != std::string::npos) {
        auto path = rest.find('/', scheme + 3);
        if (path == std::string::npos)
            return "";
        rest = rest.substr(path);
    }
    std::string segment = rest.substr(rest.rfind('/') + 1);
    auto dot = segment.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    return segment.substr(dot);
}

std::string HTTPDownload::temporaryFolder() {
    std::string folder = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        folder = tmp;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string HTTPDownload::temporaryName(const std::string& folder, unsigned pid, unsigned tid,
                                        const std::string& url) {
    // Two 32-bit values take at most 8 hexadecimal digits each, so 5 + 8 + 1 + 8 characters and
    // the terminator need 23 bytes.
    char name[64];
    std::snprintf(name, sizeof name, "orvt_%x_%x", pid, tid);
    return folder + (folder.ends_with('/') ? "" : "/") + name + urlExtension(url);
}

void HTTPDownload::transfer() {
    if (file_.empty())
        file_ = temporaryName(temporaryFolder(), static_cast<unsigned>(::getpid()), id_, url_);

    // The body goes to a hidden file beside the destination, renamed over it when complete.
    auto slash = file_.rfind('/');
    std::string folder = slash == std::string::npos ? "." : file_.substr(0, slash);
    std::string base = slash == std::string::npos ? file_ : file_.substr(slash + 1);
    std::string partial = (folder.empty() ? "" : folder) + "/." + base + ".orvt-XXXXXX";
    // A path that ends in a slash has no file name and fails here. mkostemp writes the chosen name
    // over the X's, so partial then names the real file for unlink and rename.
    int fd = base.empty() ? -1 : ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) {
        fail();
        return;
    }
    ::fchmod(fd, 0644);
    auto discard = [&] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        ::unlink(partial.c_str());
    };

    if (!schemeAllowed(url_)) {
        discard();
        fail();
        return;
    }
    CurlHandle curl = makeCurlHandle();
    if (!curl) {
        discard();
        fail();
        return;
    }
    configure(curl.get());
    Sink sink{this, curl.get(), fd};
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t size, void* user) {
            auto* sink = static_cast<Sink*>(user);
            long status = 0;
            curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
            if (sink->task->stopped())
                return size_t{0};
            // Returning less than was offered makes libcurl end the transfer, and testing the
            // status before writing keeps an error page out of the file.
            if (status != 200 || writeAll(sink->fd, data, size) != 0) {
                sink->refused = true;
                return size_t{0};
            }
            sink->done += static_cast<std::int64_t>(size);
            curl_off_t total = -1;
            curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            sink->task->reportProgress(total > 0 ? total : 0, sink->done);
            return size;
        });

    CURLcode result = curl_easy_perform(curl.get());
    // Asked again here, as a response without a body may never reach the callback: an empty 404
    // ends with CURLE_OK and refused still false.
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (stopped()) {
        discard();
        return;
    }
    bool complete = result == CURLE_OK && status == 200 && !sink.refused;
    // close() can still report a failed write, so its result counts before the rename. Clearing fd
    // keeps discard() from closing a number that another thread may have been given since.
    int closed = ::close(fd);
    fd = -1;
    if (!complete || closed != 0 || ::rename(partial.c_str(), file_.c_str()) != 0) {
        discard();
        fail();
        return;
    }
    reportCompleted(file_);
}

} // namespace orvant
