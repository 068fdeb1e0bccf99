#pragma once

#include <string>

namespace orvant {

// The text of "--help" and "--version"; the man page is made from them.
std::string usageText(const std::string& baseName);
std::string versionText(const std::string& baseName);

} // namespace orvant
