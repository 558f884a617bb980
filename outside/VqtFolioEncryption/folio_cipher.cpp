/*
 * Turns a PIN into the prefixed hex text and back. FolioEncrypt draws a random salt and nonce,
 * derives the key from both key strings with DeriveKey, encrypts with AES-256-GCM over fixed
 * additional data, and hex-encodes salt, nonce, ciphertext and tag after the prefix.
 * FolioDecryptText undoes each step: it decodes the hex with HexValue, derives the key again from
 * the stored salt, and lets the tag check accept or reject the text. Both functions wipe the
 * derived key before they return.
 */
#include "folio_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace seal::outside {
namespace {

constexpr char kPrefix[] = "VF1$";
constexpr unsigned char kAad[] = {'V', 'F', '1'};
constexpr size_t kSalt = 16, kNonce = 12, kTag = 16, kKey = 32;
constexpr int kIterations = 100000;

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool DeriveKey(const std::string& key1, const std::string& key2, const unsigned char* salt,
               unsigned char* key) {
  // The zero byte between the key strings keeps "ab" with "c" from giving the same secret, and so
  // the same key, as "a" with "bc".
  std::string secret = key1 + '\0' + key2;
  const int ok = PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt, kSalt,
                                   kIterations, EVP_sha256(), kKey, key);
  OPENSSL_cleanse(secret.data(), secret.size());
  return ok == 1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string FolioEncrypt(const std::string& pin, const std::string& key1, const std::string& key2) {
  std::string blob(kSalt + kNonce + pin.size() + kTag, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(blob.data());
  unsigned char key[kKey];
  // The first 16 bytes of blob become the salt and the next 12 the nonce. Both are random on every
  // call, so encrypting the same PIN twice gives different texts.
  if (RAND_bytes(bytes, kSalt + kNonce) != 1 || !DeriveKey(key1, key2, bytes, key))
    throw std::runtime_error("cannot derive the PIN key");
  Context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  bool ok =
      context &&
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, bytes + kSalt) == 1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &length, kAad, sizeof kAad) == 1 &&
      EVP_EncryptUpdate(context.get(), bytes + kSalt + kNonce, &length,
                        reinterpret_cast<const unsigned char*>(pin.data()),
                        static_cast<int>(pin.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), bytes + kSalt + kNonce + pin.size(), &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                          bytes + kSalt + kNonce + pin.size()) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) throw std::runtime_error("cannot encrypt the PIN");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = kPrefix;
  for (unsigned char byte : blob) {
    // The high nibble comes first, so byte 0xA5 is written as "A5".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

FolioResult FolioDecryptText(const std::string& text, const std::string& key1,
                             const std::string& key2, std::string& pin) {
  pin.clear();
  const size_t prefix = sizeof kPrefix - 1;
  // The length check after the prefix must be even, because every byte takes two digits. The
  // compare fails first on texts shorter than the prefix, so the subtraction is never reached for
  // them.
  if (text.compare(0, prefix, kPrefix) != 0 || (text.size() - prefix) % 2 != 0)
    return FolioResult::Malformed;
  std::string blob;
  for (size_t i = prefix; i < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return FolioResult::Malformed;
    blob += static_cast<char>(high * 16 + low);
  }
  // 44 bytes is the fixed overhead of salt, nonce and tag. A 4-byte PIN gives a 48-byte blob,
  // which is 4 + 96 = 100 characters of text.
  if (blob.size() < kSalt + kNonce + kTag) return FolioResult::Malformed;
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  const size_t size = blob.size() - kSalt - kNonce - kTag;
  unsigned char key[kKey];
  if (!DeriveKey(key1, key2, bytes, key)) return FolioResult::WrongKeys;
  std::string plain(size, '\0');
  Context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  unsigned char tag[kTag];
  std::memcpy(tag, bytes + kSalt + kNonce + size, kTag);
  const bool ok =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, bytes + kSalt) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length, kAad, sizeof kAad) == 1 &&
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                        bytes + kSalt + kNonce, static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                          &length) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    // Partly decrypted bytes are wiped, so a failed check leaves nothing of them behind.
    OPENSSL_cleanse(plain.data(), plain.size());
    return FolioResult::WrongKeys;
  }
  pin = std::move(plain);
  return FolioResult::Ok;
}

}  // namespace seal::outside
