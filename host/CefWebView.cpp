/*
 * Connects WebKit's signals to the main window and carries the window's requests to the page as
 * user messages. createBrowser fixes the content folder and starts the load; once a load commits,
 * ready_ is set and the host is told. Messages from the page enter at onUserMessage and leave as
 * host requests, while onDecidePolicy shows, refuses, downloads or hands on the addresses the page
 * wants to go to. Closing is a race between the page's answer and a timer, both ending in
 * finishShutdown. Handlers and callbacks hold a plain pointer to the object, so the destructor has
 * to cut them off.
 */
#include "host/CefWebView.h"
#include "HostSettings.h"
#include "platform/FileAddress.h"
#include "platform/MessageArguments.h"
#include "platform/UserFolders.h"

#include "host/BrowserHost.h"
#include "host/EventText.h"
#include "host/FileDialog.h"

#include <utility>

namespace orvant {

namespace {

// How long closing waits for the page to take "cef_shutdown".
constexpr guint kShutdownWaitMs = 1000;

// A message may carry fewer arguments than its name calls for; with two arguments, index 2 reads
// as an empty string.
std::string argument(const std::vector<std::string>& args, std::size_t index) {
    return index < args.size() ? args[index] : std::string();
}

// A null at any of the three steps becomes an empty address, which openWithDesktop drops.
const char* requestUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

} // namespace

// Both properties can be set only during construction, so they go into g_object_new. A new widget
// starts with a floating reference; sinking it gives this object a reference of its own to adopt,
// whatever container the widget is put into later.
CefWebView::CefWebView(WebKitWebContext* context, bool automation, BrowserHost& host)
    : host_(host), context_(GObjectRef<WebKitWebContext>::share(context)),
      view_(GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
          g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                       automation ? TRUE : FALSE, nullptr))))),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
    webkit_settings_set_minimum_font_size(settings, 10);
    // Lets a page loaded from a file: address read other file: addresses, which WebKit blocks by
    // default.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_user_agent(settings, ORVANT_USER_AGENT);

    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&CefWebView::onDecidePolicy), this);
    g_signal_connect(view_.get(), "create", G_CALLBACK(&CefWebView::onCreate), this);
    g_signal_connect(view_.get(), "context-menu", G_CALLBACK(&CefWebView::onContextMenu), this);
    g_signal_connect(view_.get(), "notify::title", G_CALLBACK(&CefWebView::onTitle), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&CefWebView::onLoadChanged), this);
    g_signal_connect(view_.get(), "user-message-received", G_CALLBACK(&CefWebView::onUserMessage),
                     this);
    g_signal_connect(view_.get(), "close", G_CALLBACK(&CefWebView::onClose), this);
    // Downloads are signalled by the context, not the view, so onDownloadStarted has to sort out
    // those of other views.
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(&CefWebView::onDownloadStarted),
                     this);
}

CefWebView::~CefWebView() {
    // A shutdown message still waiting for its answer now comes back as cancelled, which its
    // callback checks before it uses this object.
    g_cancellable_cancel(cancellable_.get());
    if (shutdownTimer_)
        g_source_remove(shutdownTimer_);
    // The context is shared and a container may still hold the view, so both can outlive this
    // object and would go on calling it if left connected.
    g_signal_handlers_disconnect_by_data(context_.get(), this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void CefWebView::createBrowser(const std::string& appName, GtkWindow* parent,
                               const std::string& startAddress) {
    appName_ = appName;
    parent_ = parent;
    // Set before the load starts, as onDecidePolicy measures file: addresses against this folder,
    // the start page's included.
    contentFolder_ = resolvedFolder(contentFolder(appName));
    if (startAddress == "about:blank") {
        startUri_ = startAddress;
    } else {
        GText uri(g_filename_to_uri(startAddress.c_str(), nullptr, nullptr));
        startUri_ = uri ? uri.get() : "about:blank";
    }
    webkit_web_view_load_uri(view_.get(), startUri_.c_str());
    // The load has launched the page's process; the name reaches it before any script runs.
    sendAppName();
}

// Sends without a callback, so a failed delivery goes unnoticed here; shutdown needs to know and
// makes its own call.
void CefWebView::send(const char* name, const std::vector<std::string>& args) {
    webkit_web_view_send_message_to_page(view_.get(),
                                         webkit_user_message_new(name, messageArguments(args)),
                                         nullptr, nullptr, nullptr);
}

void CefWebView::sendAppName() {
    send("cef_app_name", {appName_});
}

void CefWebView::postEvent(const std::string& text) {
    send("cef_post_event", {text});
}

// Starts two things that can end the wait, the page's answer and the timer; the first to come runs
// `done` through finishShutdown.
void CefWebView::shutdown(std::function<void()> done) {
    closing_ = true;
    shutdownDone_ = std::move(done);
    GVariant* params = messageArguments(std::vector<std::string>{});
    // The page's answer (or its "not handled") says the notice has arrived.
    webkit_web_view_send_message_to_page(
        view_.get(), webkit_user_message_new("cef_shutdown", params), cancellable_.get(),
        [](GObject* view, GAsyncResult* result, gpointer self) {
            GErrorHandle error;
            auto reply =
                GObjectRef<WebKitUserMessage>::adopt(webkit_web_view_send_message_to_page_finish(
                    WEBKIT_WEB_VIEW(view), result, error.out()));
            // Cancelled means the destructor has run, so `self` must not be used. Any other error
            // still ends the wait, as a page that cannot answer need not hold up closing.
            bool cancelled = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (!cancelled)
                static_cast<CefWebView*>(self)->finishShutdown();
        },
        this);
    shutdownTimer_ = g_timeout_add(
        kShutdownWaitMs,
        [](gpointer self) -> gboolean {
            auto* view = static_cast<CefWebView*>(self);
            // The source ends by its return value; clearing the id first keeps finishShutdown and
            // the destructor from removing it as well.
            view->shutdownTimer_ = 0;
            view->finishShutdown();
            return G_SOURCE_REMOVE;
        },
        this);
}

void CefWebView::finishShutdown() {
    if (shutdownTimer_) {
        g_source_remove(shutdownTimer_);
        shutdownTimer_ = 0;
    }
    // The member is emptied before the call, so a late answer finds nothing to run. `done` sits in
    // a local and no member is touched after it, which lets it destroy this view.
    if (auto done = std::exchange(shutdownDone_, nullptr))
        done();
}

bool CefWebView::staysInside(const std::string& address) {
    for (const char* scheme : {"http:", "https:", "file:"})
        if (address.rfind(scheme, 0) == 0)
            return true;
    // Empty frames are documents of the page itself, not places to go.
    return address == "about:blank" || address == "about:srcdoc";
}

void CefWebView::openWithDesktop(const std::string& address) {
    if (address.empty())
        return;
    // Ties the launched program to the window's display. Before createBrowser there is no window,
    // and the launch goes without a context.
    auto launch = GObjectRef<GdkAppLaunchContext>::adopt(
        parent_ ? gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent_)))
                : nullptr);
    g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()),
                                            nullptr, nullptr, nullptr);
}

void CefWebView::messageReceived(const std::string& name, const std::vector<std::string>& args) {
    // Dialogs get a weak pointer, so one that is still queued does not keep the view alive. It is
    // empty unless a shared_ptr owns this object.
    auto self = weak_from_this();
    if (name == "cef_open_panel") {
        auto panel = std::make_unique<OpenPanel>(self, argument(args, 0));
        panel->setTitle(argument(args, 1));
        host_.postDialog(std::move(panel));
    } else if (name == "cef_open_media_panel") {
        host_.postDialog(std::make_unique<OpenMediaPanel>(self, argument(args, 0)));
    } else if (name == "cef_save_panel") {
        auto panel = std::make_unique<SavePanel>(self, argument(args, 0), argument(args, 1));
        panel->setTitle(argument(args, 2));
        host_.postDialog(std::move(panel));
    } else if (name == "cef_control")
        host_.postControl(argument(args, 0));
    else if (name == "cef_exit")
        host_.postClose();
    // "cef_app_ready" and "cef_return_value" are taken and need nothing more.
}

// TRUE says the decision was made here, FALSE leaves it to WebKit. For navigations the order
// counts: the folder test comes before staysInside, which would accept any file. An "https:" link
// is then followed in place, but the same link asking for a new window goes to the desktop, as
// "mailto:" does in both cases.
gboolean CefWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<CefWebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // WebKit ignores a response it cannot show unless it says "attachment"; the page then
        // neither moves nor hears of it. It becomes a download, which is reported.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            return FALSE;
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // An action without an address gives an empty string, which matches neither test below and
    // ends as ignored with nothing launched.
    std::string uri = requestUri(action);
    // A file outside the content is neither shown nor handed on: it could script the content.
    if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) == 0 &&
        !isFileAddressInside(uri, self->contentFolder_)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && staysInside(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    self->openWithDesktop(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* CefWebView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // A script's window.open: the address goes to the desktop, the application opens no window.
    static_cast<CefWebView*>(data)->openWithDesktop(requestUri(action));
    // Null tells WebKit that no new view was made for the script.
    return nullptr;
}

gboolean CefWebView::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                   WebKitHitTestResult*, gpointer) {
    // TRUE keeps WebKit from showing its menu.
    return TRUE;
}

void CefWebView::onTitle(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<CefWebView*>(data);
    if (!self->parent_)
        return;
    // Null while the page has no title, but GTK needs a string.
    const char* title = webkit_web_view_get_title(self->view_.get());
    gtk_window_set_title(self->parent_, title ? title : "");
}

// Acts on each committed load, not just the first: ready_ stays true across navigations, and the
// host hears of every new page.
void CefWebView::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<CefWebView*>(data);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    self->ready_ = true;
    // A navigation may have moved the page into a new process, which has no name yet.
    self->sendAppName();
    // Comes after the name was sent, so events the host posts in answer follow it.
    self->host_.postPageReady();
}

gboolean CefWebView::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    const char* name = webkit_user_message_get_name(message);
    static_cast<CefWebView*>(data)->messageReceived(
        name ? name : "", messageArguments(webkit_user_message_get_parameters(message)));
    return FALSE;
}

void CefWebView::onClose(WebKitWebView*, gpointer data) {
    // Only a controlling automation session can close the page; it ends the program as a quit.
    static_cast<CefWebView*>(data)->host_.postClose();
}

void CefWebView::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<CefWebView*>(data);
    WebKitWebView* from = webkit_download_get_web_view(download);
    // A download that names no view is treated as this page's own.
    if (from && from != self->view_.get())
        return;
    // Should the download still get as far as asking for a file, it is cancelled again, and TRUE
    // keeps the default handler from choosing one.
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                         webkit_download_cancel(d);
                         return TRUE;
                     }),
                     nullptr);
    webkit_download_cancel(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // The page gets the address as the fourth field, empty when the request has none.
    self->postEvent(eventText({"app", "command", "download", uri ? uri : ""}));
}

} // namespace orvant
