#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace orvant {

// The arguments of a message between the browser and web processes travel as a GVariant "as".
// Each is taken up to its first NUL, with invalid UTF-8 mended to U+FFFD.
GVariant* messageArguments(const std::vector<std::string>& args);
// A missing parameter, or one of another type, gives no arguments.
std::vector<std::string> messageArguments(GVariant* params);

} // namespace orvant
