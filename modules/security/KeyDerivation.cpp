/*
 * Turns the built-in passphrase and an optional salt into an AES-128 key and initialisation
 * vector, and joins the pair as bytes or text.
 */
#include "modules/security/KeyDerivation.h"

#include <openssl/evp.h>

namespace orvant {

namespace {
constexpr std::string_view kPassphrase = ORVANT_KIV_PASSPHRASE;
static_assert(kPassphrase.size() <= 24, "ORVANT_KIV_PASSPHRASE holds at most 24 bytes");
static_assert(kPassphrase.find('\0') == std::string_view::npos);
} // namespace

// The order is the reverse of text(): here the initialisation vector fills bytes 0 to 15 and the
// key bytes 16 to 31.
Bytes DerivedKey::block() const {
    Bytes out = iv;
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

std::string DerivedKey::text() const {
    return bytesToHex(key) + "/" + bytesToHex(iv);
}

DerivedKey deriveKey(const Bytes* salt) {
    unsigned char s[8] = {};
    if (salt) {
        // A salt of 3 bytes fills s[0] to s[2] and leaves the other five at zero.
        for (std::size_t i = 0; i < 8 && i < salt->size(); ++i)
            s[i] = (*salt)[i];
    }
    DerivedKey out{Bytes(16), Bytes(16)};
    EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), salt ? s : nullptr,
                   reinterpret_cast<const unsigned char*>(kPassphrase.data()),
                   static_cast<int>(kPassphrase.size()), 1, out.key.data(), out.iv.data());
    return out;
}

} // namespace orvant
