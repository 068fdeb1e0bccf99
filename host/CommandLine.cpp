/*
 * Turns the start-up arguments into flags, the first unknown switch and a list of files. parse
 * makes one pass and records what it finds without ending the program, so the caller decides what
 * wins when several switches are given.
 */
#include "host/CommandLine.h"

#include "core/GLibHandle.h"

#include <glib.h>

#include <cstring>

namespace orvant {

namespace {

// The link names the real file even when the program was started through PATH or a symbolic link,
// so the names derived from it stay the same; argv[0] is the fallback.
std::string executablePath(const char* argv0) {
    if (GText path{g_file_read_link("/proc/self/exe", nullptr)})
        return path.get();
    return argv0 ? argv0 : "";
}

// Cuts at the last dot: "a.b.c" gives "a.b", while ".editor" stays whole instead of becoming
// empty.
std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

} // namespace

// Text that names no existing file, such as a web address, passes unchanged.
std::string absoluteArgument(const std::string& argument) {
    if (argument.empty() || g_path_is_absolute(argument.c_str()) ||
        !g_file_test(argument.c_str(), G_FILE_TEST_EXISTS))
        return argument;
    GText absolute(g_canonicalize_filename(argument.c_str(), nullptr));
    return absolute.get();
}

CommandLine CommandLine::parse(int argc, char** argv) {
    CommandLine line;
    std::string path = executablePath(argc > 0 ? argv[0] : nullptr);
    line.baseName = withoutExtension(GText(g_path_get_basename(path.c_str())).get());
    line.executableFolder = GText(g_path_get_dirname(path.c_str())).get();
    bool switches = true;
    for (int i = 1; i < argc; ++i) {
        if (switches) {
            // Swallowed once; a second "--" is taken as a file name.
            if (std::strcmp(argv[i], "--") == 0) {
                switches = false;
                continue;
            }
            if (std::strcmp(argv[i], "--automation") == 0) {
                line.automation = true;
                continue;
            }
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
                line.help = true;
                continue;
            }
            if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
                line.version = true;
                continue;
            }
            // "-" alone is a name, as in most programs; "./-x" or "--" names such a file.
            if (argv[i][0] == '-' && argv[i][1] != '\0') {
                if (line.unknownOption.empty())
                    line.unknownOption = argv[i];
                continue;
            }
        }
        line.arguments.push_back(absoluteArgument(argv[i]));
    }
    return line;
}

} // namespace orvant
