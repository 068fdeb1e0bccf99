#pragma once

#include "net/HTTPTask.h"

#include <string>

namespace orvant {

// PUT of a local file, with the user name and password of the URL; redirections are not
// followed, and only status 200 or 201 completes.
class HTTPUpload : public HTTPTask {
public:
    HTTPUpload(HTTPTaskHost& connection, std::string url, std::string path)
        : HTTPTask(connection, std::move(url), std::move(path)) {}

protected:
    void transfer() override;
};

} // namespace orvant
