// tk30-editor-usage: prints the editor's own --help and --version texts, and nothing else. The
// manual page is made from them (help2man) before the editor exists: the owner's manual built
// from that page travels inside the editor's bundle.

#include "host/Usage.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* name = "tk30-editor";
    bool version = argc > 1 && std::strcmp(argv[1], "--version") == 0;
    std::fputs((version ? orvant::versionText(name) : orvant::usageText(name)).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
