// Entry of liborvant-bridge.so, loaded by WebKit into every web process of the editor.

#include "bridge/_CefApp.h"
#include "core/BrowserLink.h"
#include "core/GLibHandle.h"
#include "platform/FileAddress.h"
#include "platform/MessageArguments.h"

#include <webkit2/webkit-web-extension.h>

#include <map>
#include <memory>

using namespace orvant;

namespace {

struct Extension {
    _CefApp app;
    std::string contentFolder; // "<data folder>/html/", resolved
    // A world of our own, where the page's scripts cannot change what the frame tree reports.
    WebKitScriptWorld* probeWorld = nullptr;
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

bool isContent(const char* uri) {
    return uri && extension && isFileAddressInside(uri, extension->contentFolder);
}

// The addresses of the documents above `frame`, nearest first; false when one of them cannot
// be read (another origin).
constexpr const char* kAncestorAddresses = R"js((function () {
    var urls = [];
    for (var w = window; w !== w.parent; ) {
        w = w.parent;
        urls.push(String(w.document.URL));
    }
    return urls;
})())js";

// Only our own unpacked content gets native access, and only when every frame above it is
// content too: documents of one file: origin may script each other, so an outside page that
// frames the content would otherwise reach its objects.
bool isTrusted(WebKitFrame* frame) {
    if (!isContent(webkit_frame_get_uri(frame)))
        return false;
    if (webkit_frame_is_main_frame(frame))
        return true;
    auto context = GObjectRef<JSCContext>::adopt(
        webkit_frame_get_js_context_for_script_world(frame, extension->probeWorld));
    auto urls =
        GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), kAncestorAddresses, -1));
    bool trusted =
        jsc_context_get_exception(context.get()) == nullptr && jsc_value_is_array(urls.get());
    jsc_context_clear_exception(context.get());
    if (trusted) {
        auto length =
            GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(urls.get(), "length"));
        int count = jsc_value_to_int32(length.get());
        trusted = count > 0;
        for (int i = 0; trusted && i < count; ++i) {
            auto url = GObjectRef<JSCValue>::adopt(
                jsc_value_object_get_property_at_index(urls.get(), static_cast<guint>(i)));
            GText text(jsc_value_is_string(url.get()) ? jsc_value_to_string(url.get()) : nullptr);
            trusted = isContent(text.get());
        }
    }
    return trusted;
}

// No document of the editor loads a file outside the content folder: not a frame, not a
// script. Navigations of the whole page are refused before they get here.
gboolean sendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri && g_ascii_strncasecmp(uri, "file:", 5) == 0 && !isContent(uri))
        return TRUE;
    return FALSE;
}

void releaseFrame(guint64 id) {
    auto it = extension->frames.find(id);
    if (it == extension->frames.end())
        return;
    const auto context = GObjectRef<JSCContext>::adopt(it->second.context);
    extension->frames.erase(it);
    if (context)
        extension->app.contextReleased(context.get());
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                         gpointer) {
    guint64 id = webkit_frame_get_id(frame);
    releaseFrame(id);
    if (!isTrusted(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    extension->frames[id].context = context;
    // The same global object through the C API, where the bridge's functions are made.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef raw = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    extension->app.contextCreated(context, raw, std::make_shared<PageLink>(page));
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
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
    g_object_weak_ref(G_OBJECT(page), pageGone, nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* webExtension,
                                               const GVariant* userData) {
    extension = new Extension();
    if (userData && g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE_STRING)) {
        extension->contentFolder =
            resolvedFolder(g_variant_get_string(const_cast<GVariant*>(userData), nullptr));
    }
    extension->probeWorld = webkit_script_world_new();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(windowObjectCleared), nullptr);
    g_signal_connect(webExtension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
