#pragma once

#include <optional>
#include <string>

namespace orvant {

// The folder a file dialog last used for one kind of file (a file extension, "media"), kept in
// the application's settings so that the next dialog of that kind opens there.
class FolderMemory {
public:
    explicit FolderMemory(std::string appName) : appName_(std::move(appName)) {}

    // The remembered folder when it still exists.
    std::optional<std::string> folderFor(const std::string& kind) const;
    // Remembers the folder of a chosen file.
    void remember(const std::string& kind, const std::string& chosenPath) const;

    static std::string settingName(const std::string& kind);

private:
    std::string appName_;
};

} // namespace orvant
