// tk30-editor: the browser process of the editor.

#include "HostSettings.h"
#include "host/BrowserContext.h"
#include "host/CommandLine.h"
#include "host/ContentBundle.h"
#include "host/MainWindow.h"
#include "host/RenderingSwitches.h"
#include "host/SingleInstance.h"
#include "host/Usage.h"
#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <unistd.h>

using namespace orvant;

namespace {

// A session bus address that names a socket file which is not there cannot be reached; an
// unset one would make GLib start a bus of its own.
bool sessionBusReachable() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return false;
    std::string text = address;
    const std::string prefix = "unix:path=";
    if (text.rfind(prefix, 0) != 0)
        return true;
    std::string socket = text.substr(prefix.size(), text.find(',') - prefix.size());
    return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

} // namespace

int main(int argc, char** argv) {
    CommandLine line = CommandLine::parse(argc, argv);
    if (!line.unknownOption.empty()) {
        std::fprintf(stderr, "%s: unrecognized option '%s'\n%s", line.baseName.c_str(),
                     line.unknownOption.c_str(), usageText(line.baseName).c_str());
        return 2;
    }
    if (line.help || line.version) {
        std::fputs((line.help ? usageText(line.baseName) : versionText(line.baseName)).c_str(),
                   stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // One instance per executable name: a second start hands its arguments over and ends.
    SingleInstance instance(ORVANT_LOCK_PREFIX + line.baseName + ".wndclass");
    if (!instance.acquire()) {
        const char* failure = nullptr;
        switch (instance.handOver(line.arguments)) {
        case SingleInstance::HandOver::sent:
            return 0;
        case SingleInstance::HandOver::tooLarge:
            failure = "the arguments are too long to hand to the running editor (1 MiB at most)";
            break;
        case SingleInstance::HandOver::notOurs:
            failure = "the running instance's socket belongs to another user; nothing was sent";
            break;
        case SingleInstance::HandOver::unreachable:
            failure = "the running editor could not be reached";
            break;
        }
        std::fprintf(stderr, "%s: %s\n", line.baseName.c_str(), failure);
        return 1;
    }

    // This is the only instance, so no write is under way: what a killed one left can go.
    removeStaleTemporaries(configFolder(line.baseName));
    removeStaleTemporaries(dataSubFolder(line.baseName, "pref"));

    // Every web process of this window opens its MIDI ports under one client name, so none
    // of them lists another's ports as a device.
    std::string midiClient = "Orvant-" + std::to_string(getpid());
    g_setenv("ORVANT_MIDI_CLIENT_NAME", midiClient.c_str(), FALSE);

    // Without a session bus the desktop's settings store cannot be reached, and every file
    // chooser would print a warning for each setting it keeps: keep them in memory instead.
    if (!g_getenv("GSETTINGS_BACKEND") && !sessionBusReachable())
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);

    g_set_prgname(line.baseName.c_str());
    g_set_application_name("TK-30 Editor");
    applyRenderingSwitches();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: cannot open the display\n", line.baseName.c_str());
        return 1;
    }

    std::string failure;
    bool unpacked = unpackBundle(line.baseName, &failure);
    if (!unpacked && !failure.empty()) {
        // Without its interface the window would stay blank: say why instead, and end.
        std::fprintf(stderr, "%s: %s\n", line.baseName.c_str(), failure.c_str());
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                   GTK_BUTTONS_CLOSE, "%s", failure.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "TK-30 Editor");
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return 1;
    }
    std::string startAddress =
        unpacked ? contentFolder(line.baseName) + "index.html" : "about:blank";

    BrowserContext context(line.baseName, line.executableFolder, contentFolder(line.baseName),
                           line.automation);
    MainWindow window(line.baseName, context.get(), line.automation);
    context.setMainView([&window]() { return window.webView(); });
    window.create(startAddress);

    instance.listen([&window](std::vector<std::string> arguments) {
        window.raise();
        if (!arguments.empty())
            window.sendCommandLine(arguments);
    });
    if (!line.arguments.empty())
        window.sendCommandLine(line.arguments);

    // Ended by the session or a terminal: close as the content would, keeping the geometry.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                static_cast<MainWindow*>(data)->postClose();
                return G_SOURCE_CONTINUE;
            },
            &window);

    gtk_main();
    return 0;
}
