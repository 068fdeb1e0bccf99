// Entry of liborvant-bridge.so, loaded by WebKit into every web process of the editor.

#include "bridge/_CefApp.h"
#include "core/BrowserLink.h"
#include "platform/MessageArguments.h"

#include <webkit2/webkit-web-extension.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

using namespace orvant;

namespace {

struct Extension {
    _CefApp app;
    std::string contentFolder; // "<data folder>/html/", resolved
    struct FrameState {
        JSCContext* context = nullptr;
    };
    std::map<guint64, FrameState> frames;
};

Extension* extension = nullptr;

// Requests of one page's contexts to the browser process.
class PageLink : public BrowserLink {
public:
    explicit PageLink(WebKitWebPage* page) : page_(page) {
        g_object_add_weak_pointer(G_OBJECT(page_), reinterpret_cast<gpointer*>(&page_));
    }
    ~PageLink() override {
        if (page_)
            g_object_remove_weak_pointer(G_OBJECT(page_), reinterpret_cast<gpointer*>(&page_));
    }
    void send(const std::string& name, const std::vector<std::string>& args) override {
        if (!page_)
            return;
        WebKitUserMessage* message = webkit_user_message_new(name.c_str(), messageArguments(args));
        webkit_web_page_send_message_to_view(page_, message, nullptr, nullptr, nullptr);
    }

private:
    WebKitWebPage* page_;
};

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf))
        return buf;
    return path;
}

// Only our own unpacked content gets native access; a site the user navigated to gets none.
bool isTrusted(const char* uri) {
    if (!uri || !extension || extension->contentFolder.empty())
        return false;
    if (g_ascii_strncasecmp(uri, "file:", 5) != 0)
        return false;
    char* file = g_filename_from_uri(uri, nullptr, nullptr);
    if (!file)
        return false;
    std::string path = resolved(file);
    g_free(file);
    const std::string& root = extension->contentFolder;
    return path.compare(0, root.size(), root) == 0;
}

void releaseFrame(guint64 id) {
    auto it = extension->frames.find(id);
    if (it == extension->frames.end())
        return;
    JSCContext* context = it->second.context;
    extension->frames.erase(it);
    if (context) {
        extension->app.contextReleased(context);
        g_object_unref(context);
    }
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                         gpointer) {
    guint64 id = webkit_frame_get_id(frame);
    releaseFrame(id);
    if (!isTrusted(webkit_frame_get_uri(frame)))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    extension->frames[id].context = context;
    extension->app.contextCreated(context, std::make_shared<PageLink>(page));
}

gboolean userMessageReceived(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    std::string name = webkit_user_message_get_name(message);
    return extension->app.messageReceived(
               name, messageArguments(webkit_user_message_get_parameters(message)))
               ? TRUE
               : FALSE;
}

void pageGone(gpointer, GObject* page) {
    // Every frame of the page goes with it.
    std::vector<guint64> ids;
    for (const auto& [id, state] : extension->frames)
        ids.push_back(id);
    (void)page;
    for (guint64 id : ids)
        releaseFrame(id);
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(userMessageReceived), nullptr);
    g_object_weak_ref(G_OBJECT(page), pageGone, nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* webExtension,
                                               const GVariant* userData) {
    extension = new Extension();
    if (userData && g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE_STRING)) {
        std::string folder =
            resolved(g_variant_get_string(const_cast<GVariant*>(userData), nullptr));
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        extension->contentFolder = folder;
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(windowObjectCleared), nullptr);
    g_signal_connect(webExtension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
