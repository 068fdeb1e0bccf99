#pragma once

#include "core/GLibHandle.h"
#include "host/PageEvents.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvant {

class BrowserHost;

// The name is kept from the embedded-browser design; here it wraps a WebKitWebView.
// The one web view of the main window and its policies: navigation stays inside only for
// "http:", "https:" and file: addresses inside the content folder (other files are refused);
// everything else, and every new window, goes to the desktop's
// default handler; downloads are reported, never performed; no context menu. It also carries
// the process messages to and from the page (WebKit user messages named "cef_...").
class CefWebView : public std::enable_shared_from_this<CefWebView>, public PageEvents {
public:
    CefWebView(WebKitWebContext* context, bool automation, BrowserHost& host);
    ~CefWebView();
    CefWebView(const CefWebView&) = delete;
    CefWebView& operator=(const CefWebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
    WebKitWebView* view() const { return view_.get(); }

    // Shows `startAddress` (a file path, or "about:blank") in the window `parent`.
    void createBrowser(const std::string& appName, GtkWindow* parent,
                       const std::string& startAddress);

    // The page is there to take events once its first load has committed.
    bool ready() const { return ready_; }

    // Puts an event string into the page's queue ("cef_post_event").
    void postEvent(const std::string& text) override;

    // Sends "cef_shutdown"; `done` runs once the page has taken it, or after a second.
    void shutdown(std::function<void()> done);
    bool closing() const { return closing_; }

    // The rule for addresses that stay inside the browser.
    static bool staysInside(const std::string& address);

private:
    void send(const char* name, const std::vector<std::string>& args);
    void sendAppName();
    void messageReceived(const std::string& name, const std::vector<std::string>& args);
    void openWithDesktop(const std::string& address);
    void finishShutdown();

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
    static void onTitle(GObject*, GParamSpec*, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer);
    static void onClose(WebKitWebView*, gpointer);
    static void onDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer);

    BrowserHost& host_;
    GObjectRef<WebKitWebContext> context_;
    GObjectRef<WebKitWebView> view_;
    GObjectRef<GCancellable> cancellable_;
    GtkWindow* parent_ = nullptr;
    std::string appName_;
    std::string startUri_;
    std::string contentFolder_; // resolved; file: addresses elsewhere are refused
    bool ready_ = false;
    bool closing_ = false;
    std::function<void()> shutdownDone_;
    guint shutdownTimer_ = 0;
};

} // namespace orvant
