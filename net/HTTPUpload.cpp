#include "net/HTTPUpload.h"

#include "net/CurlHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

namespace {

struct Source {
    HTTPUpload* task;
    int fd;
    std::int64_t total;
    std::int64_t done = 0;
    bool failed = false;
};

} // namespace

void HTTPUpload::transfer() {
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !schemeAllowed(url_)) {
        if (fd >= 0)
            ::close(fd);
        fail();
        return;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    CurlHandle curl = makeCurlHandle();
    if (!curl) {
        fail();
        return;
    }
    configure(curl.get());
    Source source{this, fd, static_cast<std::int64_t>(info.st_size)};
    // No "Expect: 100-continue": the body follows the request at once.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    struct HeaderList {
        curl_slist* list;
        ~HeaderList() { curl_slist_free_all(list); }
    } headerList{headers};
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.total));
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &source);
    curl_easy_setopt(
        curl.get(), CURLOPT_READFUNCTION, +[](char* data, size_t, size_t size, void* user) {
            auto* source = static_cast<Source*>(user);
            if (source->task->stopped())
                return size_t{CURL_READFUNC_ABORT};
            ssize_t n;
            do {
                n = ::read(source->fd, data, size);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                source->failed = true;
                return size_t{CURL_READFUNC_ABORT};
            }
            if (n > 0) {
                source->done += n;
                source->task->reportProgress(source->total, source->done);
            }
            return static_cast<size_t>(n);
        });

    CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (stopped())
        return;
    if (result != CURLE_OK || source.failed || (status != 200 && status != 201)) {
        fail();
        return;
    }
    reportCompleted(file_);
}

} // namespace orvant
