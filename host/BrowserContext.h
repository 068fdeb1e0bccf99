#pragma once

#include "core/GLibHandle.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace orvant {

// The web context of the editor: its own website data under the data folder, the bridge's web
// extension loaded into every web process with the content folder as its initialization data,
// and WebKit's automation when the program was started with "--automation".
class BrowserContext {
public:
    BrowserContext(const std::string& appName, const std::string& executableFolder,
                   const std::string& contentFolder, bool automation);
    ~BrowserContext();
    BrowserContext(const BrowserContext&) = delete;
    BrowserContext& operator=(const BrowserContext&) = delete;

    WebKitWebContext* get() const { return context_.get(); }

    // The view an automation session drives.
    void setMainView(std::function<WebKitWebView*()> mainView) { mainView_ = std::move(mainView); }

    // Where the web extension is: beside the executable in a build tree, else where it was
    // installed.
    static std::string extensionFolder(const std::string& executableFolder);

private:
    static void onInitializeExtensions(WebKitWebContext*, gpointer);
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession*, gpointer);

    GObjectRef<WebKitWebContext> context_;
    std::string appName_;
    std::string extensionFolder_;
    std::string contentFolder_;
    std::function<WebKitWebView*()> mainView_;
};

} // namespace orvant
