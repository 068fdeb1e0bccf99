/*
 * Builds the texts that describe the program's command line and its version. Both functions only
 * return a string, so printing it and choosing the exit status are left to the caller. The
 * program's name comes in as a parameter and is used for the usage line and for the folder names
 * alike.
 */
#include "host/Usage.h"

#include "HostSettings.h"

namespace orvant {

std::string usageText(const std::string& baseName) {
    // The raw strings go out exactly as typed, with their line breaks and indentation, so the
    // source layout here is the layout on the terminal. The literal is closed and reopened
    // wherever baseName goes in.
    return "Usage: " + baseName + R"( [OPTION]... [FILE]...
Edit, store and back up the settings of a TK-30 amplifier connected by USB MIDI.

Each FILE (a liveset .lvx or a backup .alb) is opened in the editor. When the editor already
runs, the files are handed to the running window and this start ends.

Options:
  -h, --help        print this help and exit
  -V, --version     print the version and exit
      --automation  let WebKitWebDriver drive the window (for automated tests)
      --            every argument after this is a file

Environment:
  ORVANT_MIDI_API=alsa|jack    the MIDI system to use (default: the ALSA sequencer when it
                               opens, else a running JACK server)
  ORVANT_AUDIO_API=alsa|jack   the audio system to use (default: the system's default device)
  ORVANT_THEME=dark|light|high-contrast|desktop
                               the colour theme of this run, instead of the one chosen in
                               the editor (default: as chosen, else the desktop's)
  ORVANT_DIALOG_ANSWERS=FILE   answer file dialogs from the lines of FILE instead of showing
                               them (for automated tests)
  HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, TMPDIR are honoured.

Files:
  $XDG_CONFIG_HOME/Tarvik/)" +
           baseName + R"(/registry.ini
                    window geometry and the editor's preferences
  $XDG_DATA_HOME/Tarvik/)" +
           baseName + R"(/
                    the unpacked interface (html/) and the librarian's livesets (pref/)
  $XDG_RUNTIME_DIR  the lock and socket that keep one running instance

Exit status:
  0 when the window was closed or the files were handed to the running editor, 1 on a
  failure, 2 for an option this program does not know.

With no amplifier attached, tk30-virtual-amp simulates one.
)";
}

std::string versionText(const std::string& baseName) {
    // ORVANT_VERSION has to be a string literal, because the compiler joins it with the literals
    // on either side.
    return baseName + " " ORVANT_VERSION "\n";
}

} // namespace orvant
