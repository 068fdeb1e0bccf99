#include "net/CurlHandle.h"

#include <mutex>

namespace orvant {

CurlHandle makeCurlHandle() {
    // Once per process; never cleaned up, as other libraries in the process may use it too.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init());
}

} // namespace orvant
