// The floor of the editor's start-up benchmark: the least a GTK 3 + WebKitGTK program does to
// show a page, so that what the editor adds can be told apart. Takes the page's path;
// "--automation" lets WebKitWebDriver measure it the same way as the editor, and
// "--bridge=<folder>" loads the web extension found there and lets the page read the files
// beside it, so the editor's content runs as it does in the editor (the extension is given the
// page's folder as its content folder).
//
// "--jack-midi=<client>" adds what a MIDI program on JACK cannot do without: one client of that
// name with one MIDI input ("in") and one MIDI output ("out") whose process callback only looks
// at the input and clears the output; "--connect=<client>" joins them to that client's "out"
// and "in" ports, as the editor's are joined to the amplifier's. The idle benchmark's floor.

#include <glib-unix.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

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

jack_client_t* jackClient = nullptr;
jack_port_t* midiIn = nullptr;
jack_port_t* midiOut = nullptr;

int process(jack_nframes_t frames, void*) {
    jack_midi_get_event_count(jack_port_get_buffer(midiIn, frames));
    jack_midi_clear_buffer(jack_port_get_buffer(midiOut, frames));
    return 0;
}

void quiet(const char*) {}

// The client stays open until the main loop ends, as a program's MIDI client does.
bool openJackMidi(const char* name, const char* peer) {
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
    jack_client_t* client = jack_client_open(name, JackNoStartServer, nullptr);
    if (!client)
        return false;
    jackClient = client;
    midiIn = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    midiOut = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!midiIn || !midiOut || jack_set_process_callback(client, &process, nullptr) != 0 ||
        jack_activate(client) != 0)
        return false;
    if (peer) {
        const std::string self(jack_get_client_name(client)), other(peer);
        if (jack_connect(client, (other + ":out").c_str(), (self + ":in").c_str()) != 0 ||
            jack_connect(client, (self + ":out").c_str(), (other + ":in").c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool automation = false;
    const char* page = nullptr;
    const char* jackMidi = nullptr;
    const char* peer = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
        else if (std::strncmp(argv[i], "--bridge=", 9) == 0)
            bridge = argv[i] + 9;
        else if (std::strncmp(argv[i], "--jack-midi=", 12) == 0)
            jackMidi = argv[i] + 12;
        else if (std::strncmp(argv[i], "--connect=", 10) == 0)
            peer = argv[i] + 10;
        else
            page = argv[i];
    }
    if (!page || !gtk_init_check(nullptr, nullptr))
        return 2;
    if (jackMidi && !openJackMidi(jackMidi, peer)) {
        std::fprintf(stderr, "tk30-floor-browser: no JACK MIDI client %s\n", jackMidi);
        return 1;
    }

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
    // SIGTERM ends the main loop, so the JACK client is closed rather than left dead on the server.
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    if (jackClient)
        jack_client_close(jackClient);
    return 0;
}
