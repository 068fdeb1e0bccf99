/*
 * Runs one buffer through OpenSSL's EVP interface: choose the cipher, parse the key text, set up a
 * context, then update and finish. A step that fails ends the call with nothing, and the
 * unique_ptr frees the context on each way out.
 */
#include "modules/security/BlockCiphers.h"

#include <openssl/evp.h>

#include <memory>

namespace orvant {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

std::optional<Bytes> blockCrypt(BlockCipher cipher, bool encrypt, const std::string& keyText,
                                const Bytes& data) {
    const EVP_CIPHER* type =
        cipher == BlockCipher::AES128CBC ? EVP_aes_128_cbc() : EVP_des_ede3_ecb();
    if (!type)
        return std::nullopt;
    auto slash = keyText.find('/');
    Bytes key = hexToBytes(keyText.substr(0, slash));
    Bytes iv = slash == std::string::npos ? Bytes() : hexToBytes(keyText.substr(slash + 1));
    // EVP reads a fixed number of bytes from these pointers and is told no length, so both buffers
    // must have the full size.
    key.resize(static_cast<std::size_t>(EVP_CIPHER_get_key_length(type)), 0);
    iv.resize(static_cast<std::size_t>(EVP_CIPHER_get_block_size(type)), 0);

    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), type, nullptr, key.data(),
                                      EVP_CIPHER_get_iv_length(type) > 0 ? iv.data() : nullptr,
                                      encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding can add up to one block: 20 bytes under AES become 32, 16 from the update and 16
    // from the final call, which fits the 36 reserved here.
    Bytes out(data.size() + static_cast<std::size_t>(EVP_CIPHER_get_block_size(type)));
    int written = 0, last = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

} // namespace orvant
