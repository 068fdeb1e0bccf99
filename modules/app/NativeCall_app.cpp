/*
 * Turns numbered calls from a page into work on the shared registry or into messages for the
 * browser side. The constructor ties method names to Method values, and invoke switches on those
 * same values. Clipboard and events live in the registry, whereas preference texts are stored
 * under the event queue's appName: storage keeps a single text in SettingsStore, storage2 one file
 * per key.
 */
#include "modules/app/NativeCall_app.h"

#include "core/NativeObjects.h"
#include "core/TextConversions.h"
#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"
#include "platform/UserFolders.h"

namespace orvant {

namespace {

// These values are the indexes invoke receives; registration and switch both use the names, so the
// order here is free.
enum Method {
    Ready,
    StartEvent,
    GetEvent,
    Storage,
    Storage2,
    Clipboard,
    ImportFile,
    ExportFile,
    Control,
    Exit,
};

// A key names one file inside "pref"; anything that could leave the folder is refused.
bool isSafeKey(const std::string& key) {
    // A NUL is refused because a C path ends there: "a\0b" would reach the file "a". Names such as
    // "..x" pass, since only the exact "." and ".." are folders.
    return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos &&
           key.find('\0') == std::string::npos;
}

} // namespace

NativeCall_app::NativeCall_app(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("ready", Ready);
    registerMethod("startevent", StartEvent);
    registerMethod("getevent", GetEvent, Returns::Text);
    registerMethod("storage", Storage);
    registerMethod("storage2", Storage2, Returns::Text);
    registerMethod("clipboard", Clipboard);
    registerMethod("importfile", ImportFile);
    registerMethod("exportfile", ExportFile);
    registerMethod("control", Control);
    registerMethod("exit", Exit);
}

void NativeCall_app::invoke(int index, const NativeArguments& args, NativeResult& result) {
    switch (index) {
    case Ready:
        sendToBrowser("cef_app_ready");
        break;
    case StartEvent:
        registry().eventQueue().start(args.boolean(0));
        break;
    case GetEvent:
        result.setString(registry().eventQueue().next());
        break;
    case Storage:
        storage(args, result);
        break;
    case Storage2:
        storage2(args, result);
        break;
    case Clipboard:
        // The number of arguments picks the direction: none reads the registry's clipboard, one or
        // more overwrites it and leaves the result unset.
        if (args.size() == 0)
            result.setString(registry().clipboard());
        else
            registry().clipboard() = args.text(0);
        break;
    case ImportFile:
    case ExportFile:
        break;
    case Control:
        if (args.size() > 0)
            sendToBrowser("cef_control", {args.text(0)});
        break;
    case Exit:
        sendToBrowser("cef_exit");
        break;
    }
}

void NativeCall_app::storage(const NativeArguments& args, NativeResult& result) {
    SettingsStore store(registry().eventQueue().appName());
    if (args.size() == 0) {
        // A setting that was never stored reads as an empty text.
        result.setString(store.string("pref").value_or(std::string()));
        return;
    }
    store.setString("pref", args.text(0));
}

void NativeCall_app::storage2(const NativeArguments& args, NativeResult& result) {
    // Set first, so that a missing key, a refused key, a failed read and a write all answer with
    // an empty text.
    result.setString(std::string());
    if (args.size() == 0)
        return;
    std::string folder = dataSubFolder(registry().eventQueue().appName(), "pref");
    std::string key = args.text(0);
    if (!isSafeKey(key))
        return;
    // Plain joining relies on dataSubFolder ending its path with a "/".
    std::string path = folder + key;
    if (args.size() == 1) {
        std::string data;
        if (readWholeFile(path, data) == 0)
            result.setString(cutAtNulAndMend(data));
        return;
    }
    writeFileAtomically(path, cutAtNul(args.text(1)));
}

} // namespace orvant
