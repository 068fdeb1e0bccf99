/*
 * Stores one folder per kind of file in the settings, and checks on each look-up that it is still
 * a directory.
 */
#include "platform/FolderMemory.h"

#include "platform/SettingsStore.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace orvant {

std::string FolderMemory::settingName(const std::string& kind) {
    std::string name = "lastFolder_";
    // Case and punctuation are folded, so "MP3" and "mp3" share "lastFolder_mp3", and "tar.gz"
    // becomes "lastFolder_tar_gz".
    for (char c : kind)
        name +=
            std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    return name;
}

std::optional<std::string> FolderMemory::folderFor(const std::string& kind) const {
    if (kind.empty())
        return std::nullopt;
    auto folder = SettingsStore(appName_).string(settingName(kind));
    std::error_code error;
    // With the error code passed in, a folder that cannot be examined counts as absent instead of
    // throwing.
    if (!folder || folder->empty() || !std::filesystem::is_directory(*folder, error))
        return std::nullopt;
    return folder;
}

void FolderMemory::remember(const std::string& kind, const std::string& chosenPath) const {
    // A relative path is ignored, since its meaning would change with the working directory.
    if (kind.empty() || chosenPath.empty() || chosenPath.front() != '/')
        return;
    std::string folder = std::filesystem::path(chosenPath).parent_path().string();
    if (folder.empty())
        return;
    SettingsStore store(appName_);
    if (store.string(settingName(kind)) != folder)
        store.setString(settingName(kind), folder);
}

} // namespace orvant
