#pragma once

#include <string>

namespace orvant {

// The content travels in the executable as a zip resource. Every start with the archive name
// "tmp" writes it to "<data folder>/tmp.zip" and unpacks it into the data folder, so the
// content lands in "<data folder>/html/". Returns true when the content is there; when it could
// not be written, `failure` gets a text for the user naming the folder and the space missing.
bool unpackBundle(const std::string& appName, std::string* failure = nullptr);

// The archive name compiled into the executable, or "tmp".
std::string bundleArchiveName();

} // namespace orvant
