#pragma once

#include <memory>
#include <string>

namespace orvant {

class FileDialog;

// What the browser client asks of the main window. Each request is carried out later on the
// main loop, never inside the web view's own signal handlers.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;
    virtual void postControl(std::string request) = 0;
    virtual void postDialog(std::unique_ptr<FileDialog> dialog) = 0;
    virtual void postClose() = 0;
    // The page has committed a load and can take events.
    virtual void postPageReady() = 0;
};

} // namespace orvant
