// The floor of the editor's start-up benchmark: the least a GTK 3 + WebKitGTK program does to
// show a page, so that what the editor adds can be told apart. Takes the page's path;
// "--automation" lets WebKitWebDriver measure it the same way as the editor, and
// "--bridge=<folder>" loads the web extension found there and lets the page read the files
// beside it, so the editor's content runs as it does in the editor (the extension is given the
// page's folder as its content folder).

#include <webkit2/webkit2.h>

#include <cstring>

namespace {

WebKitWebView* view = nullptr;
const char* bridge = nullptr;
char* contentFolder = nullptr;

void initializeExtensions(WebKitWebContext* context, gpointer) {
    webkit_web_context_set_web_extensions_directory(context, bridge);
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(contentFolder));
}

void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tk30-floor-browser");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return view; }), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    bool automation = false;
    const char* page = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
        else if (std::strncmp(argv[i], "--bridge=", 9) == 0)
            bridge = argv[i] + 9;
        else
            page = argv[i];
    }
    if (!page || !gtk_init_check(nullptr, nullptr))
        return 2;

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_automation_allowed(context, automation);
    if (automation)
        g_signal_connect(context, "automation-started", G_CALLBACK(automationStarted), nullptr);
    if (bridge) {
        char* folder = g_path_get_dirname(page);
        contentFolder = g_strconcat(folder, "/", nullptr);
        g_free(folder);
        g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(initializeExtensions),
                         nullptr);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 950, 618);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "is-controlled-by-automation", automation, nullptr));
    if (bridge)
        webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view),
                                                             TRUE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    char* uri = g_filename_to_uri(page, nullptr, nullptr);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
