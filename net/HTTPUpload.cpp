#include "net/HTTPUpload.h"

#include "net/CurlHandle.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvant {

namespace {

// What the body is read from: the first buffer read ahead, then the file.
struct Source {
    HTTPUpload* task;
    int fd;
    std::vector<char> ahead;
    std::size_t aheadUsed = 0;
    std::int64_t total = -1; // -1: unknown, sent in chunks
    std::int64_t done = 0;
    bool failed = false;
};

// Reads until the buffer is full or the file ends; -1 on a failed read.
ssize_t readFull(int fd, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

std::size_t readBody(char* data, std::size_t, std::size_t size, void* user) {
    auto* source = static_cast<Source*>(user);
    if (source->task->stopped())
        return CURL_READFUNC_ABORT;
    // Never more than the length the request declared.
    if (source->total >= 0)
        size = std::min<std::size_t>(size, static_cast<std::size_t>(source->total - source->done));
    if (size == 0)
        return 0;
    ssize_t n;
    if (source->aheadUsed < source->ahead.size()) {
        n = static_cast<ssize_t>(std::min(size, source->ahead.size() - source->aheadUsed));
        std::copy_n(source->ahead.data() + source->aheadUsed, n, data);
        source->aheadUsed += static_cast<std::size_t>(n);
    } else {
        do {
            n = ::read(source->fd, data, size);
        } while (n < 0 && errno == EINTR);
    }
    // A file that ends before its declared length (it shrank meanwhile) would send a short body.
    if (n < 0 || (n == 0 && source->total >= 0)) {
        source->failed = true;
        return CURL_READFUNC_ABORT;
    }
    if (n > 0) {
        source->done += n;
        source->task->reportProgress(std::max<std::int64_t>(source->total, 0), source->done);
    }
    return static_cast<std::size_t>(n);
}

} // namespace

void HTTPUpload::transfer() {
    // Without O_NONBLOCK, opening a FIFO waits for a writer before anything could be checked.
    int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The size the system reports is not always what reading gives (files under /proc and
    // /sys say 0 or 4096), so a file that fits in one buffer is read first and sent with the
    // length read. A longer one declares its reported size, or goes in chunks of unknown total
    // when that size is less than what was read already.
    Source source{this, fd, std::vector<char>(kBufferSize)};
    ssize_t ahead = readFull(fd, source.ahead.data(), source.ahead.size());
    if (ahead < 0) {
        fail();
        return;
    }
    source.ahead.resize(static_cast<std::size_t>(ahead));
    if (source.ahead.size() < kBufferSize)
        source.total = ahead;
    else if (info.st_size >= ahead)
        source.total = info.st_size;

    CurlHandle curl = makeCurlHandle();
    if (!curl) {
        fail();
        return;
    }
    configure(curl.get());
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
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, &readBody);

    CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (stopped())
        return;
    bool whole = source.total < 0 || source.done == source.total;
    if (result != CURLE_OK || source.failed || !whole || (status != 200 && status != 201)) {
        fail();
        return;
    }
    reportCompleted(file_);
}

} // namespace orvant
