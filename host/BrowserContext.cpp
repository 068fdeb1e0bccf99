/*
 * Creates a WebKit web context with its own data and cache folders, and answers its signals. One
 * handler tells each web process about to start where the extension is and which content folder to
 * pass to it. The other, connected only when automation is on, describes the application to the
 * session and supplies the view that the setMainView callback returns.
 */
#include "host/BrowserContext.h"
#include "HostSettings.h"

#include "platform/UserFolders.h"

#include <cstdio>

namespace orvant {

namespace {

constexpr const char* kExtension = "liborvant-bridge.so";

std::string cacheFolder(const std::string& appName) {
    const char* cache = g_getenv("XDG_CACHE_HOME");
    // Only an absolute XDG_CACHE_HOME is used; when it is unset, empty or relative, the cache goes
    // under .cache in the home folder.
    std::string base = cache && cache[0] == '/' ? cache : g_get_home_dir() + std::string("/.cache");
    return base + "/Tarvik/" + appName + "/webkit";
}

} // namespace

std::string BrowserContext::extensionFolder(const std::string& executableFolder) {
    for (std::string folder : {executableFolder + "/web-extensions",
                               executableFolder + "/" + ORVANT_RELATIVE_EXTENSION_DIR}) {
        // A folder counts only if it holds the extension as a regular file, and the first match
        // wins. The installed folder is the fallback and is returned without this test.
        if (g_file_test((folder + "/" + kExtension).c_str(), G_FILE_TEST_IS_REGULAR))
            return folder;
    }
    return ORVANT_INSTALL_EXTENSION_DIR;
}

BrowserContext::BrowserContext(const std::string& appName, const std::string& executableFolder,
                               const std::string& contentFolder, bool automation)
    : appName_(appName), extensionFolder_(extensionFolder(executableFolder)),
      contentFolder_(contentFolder) {
    std::string data = dataFolder(appName) + "webkit";
    std::string cache = cacheFolder(appName);
    // Both folders are construct-only properties, and the context takes its manager at
    // construction as well, so this order is fixed.
    auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context_ = GObjectRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    g_signal_connect(context_.get(), "initialize-web-extensions",
                     G_CALLBACK(&BrowserContext::onInitializeExtensions), this);
    // One local page, never browsed away from: no back-forward pages and the least memory cache.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_automation_allowed(context_.get(), automation ? TRUE : FALSE);
    if (automation)
        g_signal_connect(context_.get(), "automation-started",
                         G_CALLBACK(&BrowserContext::onAutomationStarted), this);
}

BrowserContext::~BrowserContext() {
    // The context is reference-counted and may outlive this object; a handler left connected would
    // then be called with a dangling pointer.
    g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void BrowserContext::onInitializeExtensions(WebKitWebContext* context, gpointer data) {
    auto* self = static_cast<BrowserContext*>(data);
    // WebKit uses these settings when it launches the web process, which is why they are set in
    // this signal.
    webkit_web_context_set_web_extensions_directory(context, self->extensionFolder_.c_str());
    // The extension grants native access only to documents inside this folder.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(self->contentFolder_.c_str()));
}

void BrowserContext::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                         gpointer data) {
    auto* self = static_cast<BrowserContext*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->appName_.c_str());
    // Parts that ORVANT_VERSION lacks stay 0, so "2.5" would be reported as 2.5.0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(ORVANT_VERSION, "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    // The session keeps its own reference, so the one made here is given up.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                         auto* self = static_cast<BrowserContext*>(data);
                         // The callback is read when the session asks for a view, so setMainView
                         // may come after construction; with none set the answer is null.
                         return self->mainView_ ? self->mainView_() : nullptr;
                     }),
                     self);
}

} // namespace orvant
