#pragma once

#include "core/TextConversions.h"

namespace orvant {

// OpenSSL's EVP_BytesToKey with MD5 and one round over the passphrase: key = D1,
// initialisation vector = D2. The salt is cut or zero-padded to 8 bytes; null means no salt.
struct DerivedKey {
    Bytes key; // 16 bytes
    Bytes iv;  // 16 bytes
    // The derived block: initialisation vector followed by key.
    Bytes block() const;
    // "KEY/IV" in hexadecimal.
    std::string text() const;
};
DerivedKey deriveKey(const Bytes* salt);

} // namespace orvant
