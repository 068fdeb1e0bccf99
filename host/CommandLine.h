#pragma once

#include <string>
#include <vector>

namespace orvant {

// What the browser process learns from how it was started.
struct CommandLine {
    // The executable's file name without folder and extension: names the settings, the data
    // folder and the instance lock.
    std::string baseName;
    // The folder holding the executable.
    std::string executableFolder;
    // "--automation": WebKitWebDriver may drive the window.
    bool automation = false;
    // "--help" / "-h" and "--version" / "-V": print and end, touching no display or instance.
    bool help = false;
    bool version = false;
    // The first switch that is none of the above ("--bogus", "-x", "--help=foo"): the start is
    // refused with the usage, as the command line meant something this program does not do.
    std::string unknownOption;
    // Everything else, in order; each becomes an "open" event. After "--" every argument is a
    // file, also one that looks like a switch.
    std::vector<std::string> arguments;

    static CommandLine parse(int argc, char** argv);
};

// An argument naming an existing file relative to the working folder, made absolute so that
// the running instance (whose working folder may differ) finds the same file.
std::string absoluteArgument(const std::string& argument);

} // namespace orvant
