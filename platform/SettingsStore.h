#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

// The per-user typed value store of one application ("registry.ini" under the config folder).
// Every value keeps its type; reading a value as another type gives nothing. Each change
// re-reads the file under a lock and saves it atomically, so the browser and web processes
// may both write.
class SettingsStore {
public:
    enum class Type { None, Dword, String, Binary };

    explicit SettingsStore(const std::string& appName);

    std::string path() const { return path_; }

    Type typeOf(const std::string& name) const;
    std::optional<std::uint32_t> dword(const std::string& name) const;
    std::optional<std::string> string(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> binary(const std::string& name) const;

    // Return false when the store could not be written.
    bool setDword(const std::string& name, std::uint32_t value);
    bool setString(const std::string& name, const std::string& value);
    bool setBinary(const std::string& name, const std::vector<std::uint8_t>& value);
    // Several dwords in one save (window geometry).
    bool setDwords(const std::vector<std::pair<std::string, std::uint32_t>>& values);

private:
    std::string path_;
    std::string lockPath_;
};

} // namespace orvant
