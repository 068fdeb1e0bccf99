/*
 * Seals data with AES-256-GCM under a key file in the application's configuration folder. protect
 * creates the key on first use and returns a blob of format byte, nonce, ciphertext and tag;
 * unprotect takes the same layout apart and only loads an existing key. The entropy is
 * authenticated but not stored in the blob, so the caller must supply the same bytes both times.
 */
#include "modules/security/DataProtection.h"

#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvant {

namespace {

// These sizes fix the blob's layout, which adds 1 + 12 + 16 = 29 bytes to the data. Changing one
// makes existing blobs unreadable.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::uint8_t kFormat = 1; // first byte of every protected blob

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// Wipes the key copy when it goes out of scope.
struct KeyGuard {
    Bytes& key;
    ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

// The checks go through the open descriptor, so the file that was checked is the file that is
// read, even if the path is replaced meanwhile. O_NOFOLLOW refuses a symbolic link as the last
// part of the path.
std::optional<Bytes> readKey(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    Bytes key(kKeySize);
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              st.st_size == static_cast<off_t>(kKeySize);
    // A key others may read is closed to them before it is used; one that stays open is not used.
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0600) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 077) == 0;
    ok = ok && ::read(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
    ::close(fd);
    if (!ok) {
        // The read may have filled part or all of the buffer before the failure.
        OPENSSL_cleanse(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

} // namespace

std::string DataProtection::keyPath() const {
    return configFolder(appName_) + "protection.key";
}

std::optional<Bytes> DataProtection::loadKey(bool create) const {
    std::string path = keyPath();
    if (auto key = readKey(path))
        return key;
    if (!create || ::access(path.c_str(), F_OK) == 0)
        return std::nullopt; // a damaged key is never replaced: that would lose the data
    Bytes key(kKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return std::nullopt;
    // The key is first written in full under another name, so the real path never shows a
    // half-written one.
    std::string temp = path + ".new";
    int written = writeFileAtomically(
        temp, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600);
    // Wiped even on success, because the key that counts is the one read back from the final path.
    OPENSSL_cleanse(key.data(), key.size());
    if (written != 0)
        return std::nullopt;
    // link() fails when another process made the key first; then that key is the one.
    ::link(temp.c_str(), path.c_str());
    ::unlink(temp.c_str());
    return readKey(path);
}

std::optional<Bytes> DataProtection::protect(const Bytes& data, const Bytes& entropy) const {
    auto key = loadKey(true);
    if (!key)
        return std::nullopt;
    // Declared after key and so destroyed before it, while the bytes to wipe still exist.
    KeyGuard guard{*key};
    // For 5 bytes of data the blob has 34: the format at 0, the nonce at 1 to 12, the ciphertext
    // at 13 to 17 and the tag at 18 to 33.
    Bytes out(1 + kNonceSize + data.size() + kTagSize);
    out[0] = kFormat;
    std::uint8_t* nonce = out.data() + 1;
    std::uint8_t* body = nonce + kNonceSize;
    // GCM loses its protection when a nonce is used twice with one key, so each call draws a new
    // one. Equal data therefore gives different blobs.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        return std::nullopt;
    Context c(EVP_CIPHER_CTX_new());
    int n = 0;
    // The update with a null output feeds the entropy in as additional data, which affects the tag
    // but produces no bytes. The tag can be fetched only after the final call.
    if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_EncryptUpdate(c.get(), nullptr, &n, entropy.data(), static_cast<int>(entropy.size())) !=
            1 ||
        EVP_EncryptUpdate(c.get(), body, &n, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(c.get(), body + n, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            body + data.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<Bytes> DataProtection::unprotect(const Bytes& data, const Bytes& entropy) const {
    // The length test also keeps the size subtraction below from wrapping round.
    if (data.size() < 1 + kNonceSize + kTagSize || data[0] != kFormat)
        return std::nullopt;
    // No key is created here, since a new one could not open an old blob.
    auto key = loadKey(false);
    if (!key)
        return std::nullopt;
    KeyGuard guard{*key};
    const std::uint8_t* nonce = data.data() + 1;
    const std::uint8_t* body = nonce + kNonceSize;
    std::size_t size = data.size() - 1 - kNonceSize - kTagSize;
    // A copy, because EVP_CIPHER_CTX_ctrl takes a pointer to non-const data.
    Bytes tag(body + size, body + size + kTagSize);
    Bytes out(size);
    Context c(EVP_CIPHER_CTX_new());
    int n = 0;
    // The expected tag must be set before the final call, which compares it. A wrong key, other
    // entropy or a changed byte fails there.
    if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_DecryptUpdate(c.get(), nullptr, &n, entropy.data(), static_cast<int>(entropy.size())) !=
            1 ||
        EVP_DecryptUpdate(c.get(), out.data(), &n, body, static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.get(), out.data() + n, &n) != 1) {
        // The update has already written plaintext that did not pass the tag check, so it is wiped
        // and not returned.
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

} // namespace orvant
