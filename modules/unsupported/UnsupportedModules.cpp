/*
 * Registers the method names of five modules and answers them without any device or service behind
 * them. Two calls report failure through an event, a ble connect and a recognizer start; the
 * others give a constant or leave the result unset. Method numbers are plain literals, so those in
 * the constructors and in invoke() must be changed together.
 */
#include "modules/unsupported/UnsupportedModules.h"

namespace orvant {

NativeCall_ble::NativeCall_ble(NativeObjects& registry) : NativeCall(registry) {
    // The place in this list is the method number: "connect" is 2 and "properties" is 5, as
    // invoke() expects. A name put in before them would shift both.
    const char* names[] = {
        "scanstart",  "scanstop", "connect", "disconnect", "discover",
        "properties", "notify",   "read",    "write",      "writewithoutresponse"};
    int index = 0;
    for (const char* n : names)
        registerMethod(n, index++);
}

void NativeCall_ble::invoke(int index, const NativeArguments& args, NativeResult& result) {
    switch (index) {
    case 2:
        // The first argument goes back in the event, so the page can tell which request failed;
        // without one no event is posted.
        if (args.size() > 0)
            postEvent("connectfailed", {args.text(0), ""});
        break;
    case 5:
        result.setString("{}");
        break;
    default:
        break;
    }
}

NativeCall_barcode::NativeCall_barcode(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("read", 0);
}

NativeCall_netservice::NativeCall_netservice(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("search", 0);
    registerMethod("stop", 1);
}

void NativeCall_netservice::invoke(int index, const NativeArguments&, NativeResult& result) {
    if (index == 0)
        result.setBool(false);
}

NativeCall_notification::NativeCall_notification(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("token", 0);
    registerMethod("badge", 1);
}

void NativeCall_notification::invoke(int index, const NativeArguments&, NativeResult& result) {
    // The result keeps the type of each method: text for "token", a number for "badge".
    if (index == 0)
        result.setString("");
    else
        result.setInt(0);
}

NativeCall_recognizer::NativeCall_recognizer(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("start", 0);
    registerMethod("stop", 1);
}

void NativeCall_recognizer::invoke(int index, const NativeArguments&, NativeResult&) {
    // The failure is told by an event, as the result is not touched; "stop" does nothing.
    if (index == 0)
        postEvent("error", {"Speech Recognization is not supported."});
}

} // namespace orvant
