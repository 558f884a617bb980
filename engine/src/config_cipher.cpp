/*
 * Encrypts and decrypts a configuration blob under a pass phrase. EncryptConfig runs PBKDF2-SHA256
 * over a random salt, splits the result into a cipher key and a MAC key, encrypts with AES-256-CBC
 * under a random IV, and appends an HMAC-SHA256 tag. The layout is magic, version, KDF id, a
 * big-endian iteration count, salt, IV, ciphertext and tag. DecryptConfig checks this layout,
 * derives the keys again from the stored salt and count, and verifies the tag before it decrypts.
 */
#include "engine/config_cipher.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

#include "openssl_util.h"

namespace seal::engine {

using namespace ossl;

namespace {

constexpr std::string_view kMagic = "VQTCFG";
constexpr unsigned char kVersion = 1;
constexpr unsigned char kPbkdf2Sha256 = 1;
constexpr size_t kSaltSize = 16;
constexpr size_t kIvSize = 16;
constexpr size_t kBlockSize = 16;
constexpr size_t kMacSize = 32;
// The magic, then 2 id bytes, 4 count bytes, salt and IV: 6+2+4+16+16 = 44 bytes before the
// ciphertext.
constexpr size_t kHeaderSize = kMagic.size() + 2 + 4 + kSaltSize + kIvSize;

using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Free<EVP_CIPHER_CTX_free>>;

// Key material that is wiped when it goes out of scope.
template <size_t N>
struct Secret {
  std::array<unsigned char, N> bytes{};
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  unsigned char* data() { return bytes.data(); }
  const unsigned char* data() const { return bytes.data(); }
};

struct Keys {
  Secret<32> cipher;
  Secret<32> mac;
};

// The key length is fixed at 32, so callers must pass a pointer to 32 readable bytes.
std::array<unsigned char, 32> Hmac(const unsigned char* key, std::string_view data) {
  std::array<unsigned char, 32> out{};
  unsigned int n = 0;
  Check(HMAC(EVP_sha256(), key, 32, Bytes(data), data.size(), out.data(), &n), "HMAC");
  return out;
}

Keys DeriveKeys(std::string_view passphrase, std::string_view salt, uint32_t iterations) {
  Secret<32> master;
  Check(PKCS5_PBKDF2_HMAC(passphrase.data(), int(passphrase.size()), Bytes(salt), int(salt.size()),
                          int(iterations), EVP_sha256(), int(master.bytes.size()), master.data()),
        "PKCS5_PBKDF2_HMAC");
  // One slow derivation, two independent keys.
  Keys keys;
  // Distinct labels under the same master key give the cipher and MAC keys different values.
  auto enc = Hmac(master.data(), "enc");
  auto mac = Hmac(master.data(), "mac");
  keys.cipher.bytes = enc;
  keys.mac.bytes = mac;
  OPENSSL_cleanse(enc.data(), enc.size());
  OPENSSL_cleanse(mac.data(), mac.size());
  return keys;
}

std::string Crypt(bool encrypt, const unsigned char* key, std::string_view iv,
                  std::string_view input) {
  CipherCtxPtr ctx(Check(EVP_CIPHER_CTX_new(), "EVP_CIPHER_CTX_new"));
  Check(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, Bytes(iv), encrypt ? 1 : 0),
        "EVP_CipherInit_ex");
  // CBC padding adds 1 to 16 bytes, so input plus one block always fits, and the resize trims to
  // the real length. Empty plaintext encrypts to one 16-byte block.
  std::string out(input.size() + kBlockSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  Check(EVP_CipherUpdate(ctx.get(), p, &n, Bytes(input), int(input.size())), "EVP_CipherUpdate");
  Check(EVP_CipherFinal_ex(ctx.get(), p + n, &tail), "EVP_CipherFinal_ex");
  out.resize(size_t(n + tail));
  return out;
}

}  // namespace

std::string EncryptConfig(std::string_view plain, std::string_view passphrase,
                          uint32_t iterations) {
  if (iterations < kConfigMinIterations || iterations > kConfigMaxIterations)
    throw EConfigCipherError(FormatText("Iteration count must lie between %d and %d",
                                        kConfigMinIterations, kConfigMaxIterations));
  std::string salt(kSaltSize, '\0'), iv(kIvSize, '\0');
  Check(RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())), "RAND_bytes");
  Check(RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), int(iv.size())), "RAND_bytes");
  const Keys keys = DeriveKeys(passphrase, salt, iterations);

  std::string out(kMagic);
  out += char(kVersion);
  out += char(kPbkdf2Sha256);
  // Big-endian. For example, 100000 = 0x000186A0 is written as bytes 00 01 86 A0.
  for (int shift = 24; shift >= 0; shift -= 8) out += char((iterations >> shift) & 0xFF);
  out += salt;
  out += iv;
  out += Crypt(true, keys.cipher.data(), iv, plain);
  // The tag covers the header as well as the ciphertext, so a changed count, salt or IV fails
  // verification.
  const auto mac = Hmac(keys.mac.data(), out);
  out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  return out;
}

std::string DecryptConfig(std::string_view file, std::string_view passphrase) {
  // Everything that can be judged without the key is judged first.
  if (file.size() < kHeaderSize + kBlockSize + kMacSize || file.substr(0, kMagic.size()) != kMagic)
    throw EConfigCipherError("Not a configuration file");
  // p[0] and p[1] are the version and KDF id. p[2] to p[5] hold the count.
  const auto* p = Bytes(file) + kMagic.size();
  if (p[0] != kVersion || p[1] != kPbkdf2Sha256)
    throw EConfigCipherError("Unsupported configuration file version");
  const uint32_t iterations =
      uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | uint32_t(p[5]);
  // The earlier size check guarantees that this is at least 16.
  const size_t cipherSize = file.size() - kHeaderSize - kMacSize;
  if (iterations < kConfigMinIterations || iterations > kConfigMaxIterations ||
      cipherSize % kBlockSize != 0)
    throw EConfigCipherError("Damaged configuration file");

  // The 6 skips the version, the KDF id and the four count bytes.
  const std::string_view salt = file.substr(kMagic.size() + 6, kSaltSize);
  const std::string_view iv = file.substr(kMagic.size() + 6 + kSaltSize, kIvSize);
  // The count was range-checked first, so a forged header cannot request an unbounded derivation.
  const Keys keys = DeriveKeys(passphrase, salt, iterations);
  const std::string_view signedPart = file.substr(0, file.size() - kMacSize);
  const auto mac = Hmac(keys.mac.data(), signedPart);
  // Constant-time compare. Because of this check, decryption and its padding check only ever see
  // authentic bytes.
  if (CRYPTO_memcmp(mac.data(), file.data() + signedPart.size(), kMacSize) != 0)
    throw EConfigCipherError("Wrong pass phrase or damaged configuration file");
  try {
    return Crypt(false, keys.cipher.data(), iv, file.substr(kHeaderSize, cipherSize));
  } catch (const ECryptoError&) {
    // Authentic but badly padded: written by something that is not our writer.
    throw EConfigCipherError("Damaged configuration file");
  }
}

}  // namespace seal::engine
