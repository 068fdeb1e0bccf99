#pragma once

#include "core/TextConversions.h"

#include <optional>
#include <string>

namespace orvant {

enum class BlockCipher { AES128CBC, TripleDESECB };

// Encrypts or decrypts with PKCS#5 padding. `keyText` is "KEY" or "KEY/IV" in hexadecimal;
// key and initialisation vector are cut or zero-padded to the cipher's sizes. Nothing on
// failure (bad length or padding, a key that cannot be set up).
std::optional<Bytes> blockCrypt(BlockCipher cipher, bool encrypt, const std::string& keyText,
                                const Bytes& data);

} // namespace orvant
