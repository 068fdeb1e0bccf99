/*
 * Answers the "security" calls: each registered name maps to a Method number, and invoke() reads
 * the arguments, runs the matching helper and sets a string as the result. Failures in hashing,
 * protecting or encrypting show up as an empty string, not as an error. The pair derived without
 * salt serves twice: as the entropy for user-bound data and as the default key text for the
 * ciphers.
 */
#include "modules/security/NativeCall_security.h"

#include "core/NativeObjects.h"
#include "modules/security/BlockCiphers.h"
#include "modules/security/DataProtection.h"
#include "modules/security/KeyDerivation.h"
#include "platform/AtomicFile.h"

#include <openssl/evp.h>
#include <uuid/uuid.h>

namespace orvant {

namespace {

enum Method {
    Kiv,
    UuidGen,
    Md5,
    Encipher,
    Decipher,
    AesEncrypt,
    AesDecrypt,
    DesEncrypt,
    DesDecrypt,
};

std::string md5Hex(const void* data, std::size_t size) {
    // EVP_MAX_MD_SIZE has room for the largest digest; EVP_Digest sets length to the 16 bytes MD5
    // fills, and just those become 32 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1)
        return std::string();
    return bytesToHex(digest, length);
}

// Paths here start with "/", so any "/" marks a file; hexadecimal text never has one.
std::string md5Of(const std::string& text) {
    if (text.find('/') != std::string::npos) {
        std::string content;
        if (readWholeFile(text, content) != 0)
            return std::string();
        return md5Hex(content.data(), content.size());
    }
    // The digits are decoded before hashing: "6162" gives the MD5 of the two bytes 0x61 and 0x62,
    // not of four characters.
    Bytes bytes = hexToBytes(text);
    return md5Hex(bytes.data(), bytes.size());
}

std::string uuidText() {
    uuid_t id;
    uuid_generate(id);
    // The textual form has 36 characters, and the last place is for the ending NUL.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

} // namespace

NativeCall_security::NativeCall_security(NativeObjects& registry) : NativeCall(registry) {
    registerMethod("kiv", Kiv);
    registerMethod("uuidgen", UuidGen);
    registerMethod("md5", Md5);
    registerMethod("encipher", Encipher);
    registerMethod("decipher", Decipher);
    registerMethod("aesencrypt", AesEncrypt);
    registerMethod("aesdecrypt", AesDecrypt);
    registerMethod("desencrypt", DesEncrypt);
    registerMethod("desdecrypt", DesDecrypt);
}

void NativeCall_security::invoke(int index, const NativeArguments& args, NativeResult& result) {
    switch (index) {
    case Kiv: {
        Bytes salt = args.bytes(0);
        // The salt's address is passed even when it is empty, so an empty salt means eight zero
        // bytes and gives another pair than deriveKey(nullptr).
        result.setString(deriveKey(&salt).text());
        break;
    }
    case UuidGen:
        result.setString(uuidText());
        break;
    case Md5:
        result.setString(md5Of(args.text(0)));
        break;
    case Encipher: {
        std::string text = cutAtNul(args.text(0));
        DataProtection protection(registry().eventQueue().appName());
        // Encipher and Decipher must build the entropy in the same way, or unprotect() refuses the
        // data; a changed passphrase has the same effect.
        auto sealed =
            protection.protect(Bytes(text.begin(), text.end()), deriveKey(nullptr).block());
        result.setString(sealed ? bytesToHex(*sealed) : std::string());
        break;
    }
    case Decipher: {
        DataProtection protection(registry().eventQueue().appName());
        auto opened = protection.unprotect(args.bytes(0), deriveKey(nullptr).block());
        result.setString(opened ? cutAtNulAndMend(*opened) : std::string());
        break;
    }
    case AesEncrypt:
    case AesDecrypt:
    case DesEncrypt:
    case DesDecrypt: {
        // Without a second argument the key text is the "KEY/IV" form: 32 hexadecimal digits, a
        // slash and 32 more.
        std::string keyText = args.size() >= 2 ? args.text(1) : deriveKey(nullptr).text();
        BlockCipher cipher = index == AesEncrypt || index == AesDecrypt ? BlockCipher::AES128CBC
                                                                        : BlockCipher::TripleDESECB;
        bool encrypt = index == AesEncrypt || index == DesEncrypt;
        auto out = blockCrypt(cipher, encrypt, keyText, args.bytes(0));
        // The result is hexadecimal in both directions, so decrypted bytes are not turned into
        // text here.
        result.setString(out ? bytesToHex(*out) : std::string());
        break;
    }
    }
}

} // namespace orvant
