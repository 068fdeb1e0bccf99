#pragma once

#include "net/HTTPTask.h"

#include <string>

namespace orvant {

// GET into a file, following redirections; only status 200 completes. The body goes to a
// hidden file beside the destination that is renamed over it at the end, so a failed or
// cancelled download leaves nothing at the destination and keeps what was there.
class HTTPDownload : public HTTPTask {
public:
    HTTPDownload(HTTPTaskHost& connection, std::string url, std::string path)
        : HTTPTask(connection, std::move(url), std::move(path)) {}

    // The name of a download without a destination: the temporary folder, "orvt_", the process
    // and thread ids in hexadecimal, and the extension of the URL's last path segment.
    static std::string temporaryName(const std::string& folder, unsigned pid, unsigned tid,
                                     const std::string& url);
    // TMPDIR, else /tmp, without a trailing slash.
    static std::string temporaryFolder();
    // ".zip" for http://host/a/file.zip?x#y; empty when the last segment has no extension.
    static std::string urlExtension(const std::string& url);

protected:
    void transfer() override;
};

} // namespace orvant
