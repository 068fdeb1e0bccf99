// A window that offers files by drag and drop, as a file manager does, for the end-to-end tests:
//   orvant-drag-source X Y FILE...
// shows a 160x100 window at X, Y; a drag that starts in it carries the files' URIs. It prints
// "ready" once shown, "dropped" when a drop was taken, and ends after that or after 60 s.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

void onGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> list;
    for (auto& uri : uris)
        list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

void onEnd(GtkWidget*, GdkDragContext* context, gpointer) {
    std::printf("%s\n", gdk_drag_drop_succeeded(context) ? "dropped" : "not dropped");
    std::fflush(stdout);
    gtk_main_quit();
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: orvant-drag-source X Y FILE...\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) {
            std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
            return 2;
        }
        uris.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(onGet), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(onEnd), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_timeout_add_seconds(
        60,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
