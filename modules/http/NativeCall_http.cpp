/*
 * Passes page calls to the registry's one HTTPConnection: "download" and "upload" return a
 * transfer id, and "cancel" takes such an id.
 */
#include "modules/http/NativeCall_http.h"

#include "core/NativeObjects.h"
#include "modules/http/HTTPServices.h"
#include "net/HTTPConnection.h"

namespace orvant {

namespace {

enum Method { Download, Upload, Cancel };

} // namespace

NativeCall_http::NativeCall_http(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("download", Download);
    registerMethod("upload", Upload);
    registerMethod("cancel", Cancel);
}

void NativeCall_http::invoke(int index, const NativeArguments& args, NativeResult& result) {
    HTTPConnection& connection = registry().group<HTTPServices>().connection();
    // Transfer ids are kernel thread ids, which fit a signed 32-bit integer.
    switch (index) {
    case Download:
        // A missing second argument is passed on as empty text, here and for uploads. The id goes
        // out signed and comes back to "cancel" as unsigned, which keeps its value within the
        // range noted above.
        result.setInt(static_cast<std::int32_t>(
            connection.download(args.text(0), args.size() > 1 ? args.text(1) : "")));
        break;
    case Upload:
        result.setInt(static_cast<std::int32_t>(
            connection.upload(args.text(0), args.size() > 1 ? args.text(1) : "")));
        break;
    case Cancel:
        connection.cancel(args.unsignedInt(0));
        break;
    }
}

} // namespace orvant
