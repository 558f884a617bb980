#pragma once
// The PIN cipher shared by VqtFolioEncryption.dll and its encryption tool.
//
// Encrypted text: "VF1$" followed by upper-case hexadecimal of
//   salt (16 bytes) | nonce (12 bytes) | ciphertext | tag (16 bytes)
// AES-256-GCM with "VF1" as additional data; the key is PBKDF2-HMAC-SHA256 over the two key
// strings joined by one zero byte, with the salt, 100,000 iterations, 32 bytes. The PIN is the
// plaintext's bytes as given (the ANSI code page in practice).
#include <string>

namespace seal::outside {

std::string FolioEncrypt(const std::string& pin, const std::string& key1, const std::string& key2);

enum class FolioResult { Ok = 0, Malformed = 1, WrongKeys = 2 };
// Wrong key strings and damaged text both fail the tag check: WrongKeys.
FolioResult FolioDecryptText(const std::string& text, const std::string& key1,
                             const std::string& key2, std::string& pin);

}  // namespace seal::outside
