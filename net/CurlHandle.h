#pragma once

#include <curl/curl.h>

#include <memory>

namespace orvant {

// An easy handle with its cleanup; makes sure libcurl's global state exists first.
struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

CurlHandle makeCurlHandle();

} // namespace orvant
