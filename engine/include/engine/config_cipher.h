#pragma once
// The cipher of the workbench's configuration file: AES-256-CBC under a key derived from a pass
// phrase, encrypt-then-MAC. The layout (README, "Configuration file"):
//
//   magic "VQTCFG" | version 1 | derivation 1 (PBKDF2-HMAC-SHA256) | iterations, 4 bytes
//   big-endian | salt, 16 bytes | IV, 16 bytes | ciphertext | HMAC-SHA256, 32 bytes
//
// The derivation gives 32 bytes of master key; the cipher key and the MAC key are
// HMAC-SHA256(master, "enc") and HMAC-SHA256(master, "mac"). The MAC covers every byte before
// it, so a damaged, truncated or foreign file is refused before anything is decrypted.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors.h"

namespace seal::engine {

// The file is not ours, is damaged, or the pass phrase is wrong; what() says which it can tell.
class EConfigCipherError : public EElPDFError {
 public:
  using EElPDFError::EElPDFError;
};

// Cheap enough that the workbench reads the file within its creation budget; files store their
// own count, so a later writer can raise it up to the reader's ceiling.
constexpr uint32_t kConfigDefaultIterations = 20000;
constexpr uint32_t kConfigMinIterations = 1000;
// A foreign header cannot make the reader spin for long before the MAC refuses it.
constexpr uint32_t kConfigMaxIterations = 1000000;

std::string EncryptConfig(std::string_view plain, std::string_view passphrase,
                          uint32_t iterations = kConfigDefaultIterations);
// Throws EConfigCipherError when the file is not a configuration sealed with this pass phrase.
std::string DecryptConfig(std::string_view file, std::string_view passphrase);

}  // namespace seal::engine
