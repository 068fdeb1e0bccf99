/*
 * Builds a list of mixer commands from XDG_CURRENT_DESKTOP and launches the first one that is
 * found on PATH and also starts. The candidates are tried in list order, so the desktop's own
 * panel wins over the general mixers. A program that is missing or fails to start only moves the
 * search on to the next.
 */
#include "modules/midi/SoundSettings.h"

#include "core/GLibHandle.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orvant {

namespace {

using Command = std::vector<const char*>;

// The desktop's own panel first, then the stand-alone mixers any desktop may have.
std::vector<Command> candidates() {
    std::vector<Command> list;
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    std::string current = desktop ? desktop : "";
    // A substring search, because the variable may hold several names separated by colons:
    // "ubuntu:GNOME" matches GNOME.
    if (current.find("KDE") != std::string::npos)
        list.push_back({"systemsettings", "kcm_pulseaudio"});
    if (current.find("GNOME") != std::string::npos || current.find("Unity") != std::string::npos ||
        current.find("Budgie") != std::string::npos)
        list.push_back({"gnome-control-center", "sound"});
    if (current.find("MATE") != std::string::npos)
        list.push_back({"mate-volume-control"});
    list.push_back({"pavucontrol"});
    list.push_back({"pavucontrol-qt"});
    list.push_back({"gnome-control-center", "sound"});
    return list;
}

} // namespace

bool openSoundSettings() {
    for (const Command& command : candidates()) {
        GText program(g_find_program_in_path(command[0]));
        if (!program)
            continue;
        // The full path goes in as argv[0], since g_spawn_async does not look along PATH without
        // G_SPAWN_SEARCH_PATH. The array must end with a null pointer.
        std::vector<gchar*> argv;
        argv.push_back(program.get());
        for (std::size_t i = 1; i < command.size(); ++i)
            argv.push_back(const_cast<gchar*>(command[i]));
        argv.push_back(nullptr);
        // Without DO_NOT_REAP_CHILD GLib forks twice, so nothing is left to reap.
        gboolean started =
            g_spawn_async(nullptr, argv.data(), nullptr,
                          GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                      G_SPAWN_STDIN_FROM_DEV_NULL),
                          nullptr, nullptr, nullptr, nullptr);
        if (started)
            return true;
    }
    return false;
}

} // namespace orvant
