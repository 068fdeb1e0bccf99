/*
 * Serves "exec" and "kill" on the child list held by ShServices. "exec" joins its words into one
 * line, starts it and returns the number that start gives, while the output follows later as
 * "stdout" events tagged with the child's pid.
 */
#include "modules/fs/NativeCall_sh.h"

#include "core/NativeObjects.h"
#include "core/Process.h"
#include "modules/fs/ShServices.h"

#include <sys/types.h>

namespace orvant {

namespace {

enum Method { Exec, Kill };

} // namespace

NativeCall_sh::NativeCall_sh(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("exec", Exec);
    registerMethod("kill", Kill);
}

std::string NativeCall_sh::commandLine(const Json& argv) {
    std::string line;
    // ["ls", "-l"] becomes "ls -l " with the last space kept, and an empty array gives an empty
    // line.
    for (const Json& word : jsonArray(argv)) {
        line += jsonString(word);
        line += ' ';
    }
    return line;
}

void NativeCall_sh::invoke(int index, const NativeArguments& args, NativeResult& result) {
    switch (index) {
    case Exec: {
        std::string line = commandLine(args.json(0));
        std::shared_ptr<ChildProcesses> children = registry().group<ShServices>().children();
        auto* process =
            new Process(children, [children](std::uint32_t pid, const std::string& text) {
                children->post(makeEvent("sh", "stdout", {std::to_string(pid), text}));
            });
        result.setUInt(process->start(line));
        break;
    }
    // A pid of 0 is ignored, since to the system's kill calls it means the caller's own process
    // group.
    case Kill:
        // Only children this registry started: a page must not signal other processes.
        if (std::uint32_t pid = args.unsignedInt(0); pid != 0)
            registry().group<ShServices>().children()->killGroup(static_cast<pid_t>(pid));
        break;
    }
}

} // namespace orvant
