#pragma once

#include "core/TextConversions.h"

#include <optional>
#include <string>

namespace orvant {

// Data bound to the current user: AES-256-GCM under a random key kept in a file only the
// user can read, in the application's config folder. The entropy is authenticated with the
// data, so it must be the same to unprotect.
class DataProtection {
public:
    explicit DataProtection(std::string appName) : appName_(std::move(appName)) {}

    // Creates the user's key on first use.
    std::optional<Bytes> protect(const Bytes& data, const Bytes& entropy) const;
    // Nothing for data of another key, another entropy, or damaged data.
    std::optional<Bytes> unprotect(const Bytes& data, const Bytes& entropy) const;

    std::string keyPath() const;

private:
    std::optional<Bytes> loadKey(bool create) const;
    std::string appName_;
};

} // namespace orvant
