/*
 * Looks up the user's folders, taking environment values only when they are absolute paths. The
 * XDG lookup scans user-dirs.dirs line by line, unescapes the quoted value and puts the home
 * folder in place of $HOME. A file that cannot be read gives the same empty answer as a key it
 * does not hold.
 */
#include "platform/KnownFolders.h"

#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

#include <glib.h>

#include <cstdlib>
#include <sstream>

namespace orvant {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    return g_get_home_dir();
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

std::optional<std::string> userSpecialFolder(const std::string& key) {
    std::string content;
    if (readWholeFile(userConfigDir() + "/user-dirs.dirs", content) != 0)
        return std::nullopt;
    const std::string prefix = "XDG_" + key + "_DIR=\"";
    std::istringstream lines(content);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        auto end = line.rfind('"');
        // Without a closing quote, rfind meets the opening one, the last character of the prefix,
        // and the line is skipped.
        if (end <= start + prefix.size() - 1)
            continue;
        std::string value = line.substr(start + prefix.size(), end - start - prefix.size());
        // The format allows only "$HOME/..." or an absolute path; "\" escapes a character.
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        // "$HOME/Music" loses its first 5 characters and becomes "/home/u/Music" when the home is
        // "/home/u".
        if (unescaped.rfind("$HOME", 0) == 0)
            unescaped = homeFolder() + unescaped.substr(5);
        else if (unescaped.empty() || unescaped[0] != '/')
            continue;
        // No early return: when a key stands twice, the last usable line wins.
        found = unescaped;
    }
    return found;
}

} // namespace orvant
