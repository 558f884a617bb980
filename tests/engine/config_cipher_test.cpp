// The configuration cipher: what it writes reads back only with the same pass phrase, and any
// change to the file, however small, is refused before decryption.
#include "engine/config_cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "expect.h"

namespace seal::engine {
namespace {

constexpr char kPhrase[] = "{5E0F7A92-3C1D-4B86-9D24-71C8E0B3A6F5}";
constexpr char kIni[] = "[common]\r\nSoftVer=1\r\nSealWaterFont=\xcb\xce\xcc\xe5\r\n";
// The least work the reader accepts keeps the every-byte loops quick.
constexpr uint32_t kFast = kConfigMinIterations;

TEST(ConfigCipher, RoundTripWithFreshSaltAndIv) {
  const std::string a = EncryptConfig(kIni, kPhrase);
  const std::string b = EncryptConfig(kIni, kPhrase);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 8), std::string("VQTCFG\x01\x01", 8));
  // The default cost, big-endian, right after the magic.
  EXPECT_EQ(a.substr(8, 4), std::string("\x00\x00\x4e\x20", 4));
  EXPECT_EQ(a.find("SoftVer"), std::string::npos);
  EXPECT_EQ(DecryptConfig(a, kPhrase), kIni);
  EXPECT_EQ(DecryptConfig(b, kPhrase), kIni);
  // Empty text and text of exactly one block still get their padding block.
  for (const std::string& plain : {std::string(), std::string(16, 'x')})
    EXPECT_EQ(DecryptConfig(EncryptConfig(plain, kPhrase, kFast), kPhrase), plain);
}

TEST(ConfigCipher, WrongPassphraseIsRefused) {
  const std::string file = EncryptConfig(kIni, kPhrase, kFast);
  for (const char* phrase : {"", "{5E0F7A92-3C1D-4B86-9D24-71C8E0B3A6F6}", "secret"})
    EXPECT_THROW_MSG(DecryptConfig(file, phrase), EConfigCipherError,
                     "Wrong pass phrase or damaged configuration file");
}

TEST(ConfigCipher, EveryTruncationAndEveryFlippedByteIsRefused) {
  const std::string file = EncryptConfig(kIni, kPhrase, kFast);
  for (size_t n = 0; n < file.size(); ++n)
    EXPECT_THROW(DecryptConfig(file.substr(0, n), kPhrase), EConfigCipherError) << n;
  for (size_t i = 0; i < file.size(); ++i) {
    for (unsigned char mask : {0x01, 0x80}) {
      std::string damaged = file;
      damaged[i] = char(damaged[i] ^ mask);
      EXPECT_THROW(DecryptConfig(damaged, kPhrase), EConfigCipherError) << i;
    }
  }
  EXPECT_THROW(DecryptConfig(file + "x", kPhrase), EConfigCipherError);
}

TEST(ConfigCipher, ForeignFilesAreJudgedByTheirHeader) {
  const std::string file = EncryptConfig(kIni, kPhrase, kFast);
  const std::string plainIni = std::string(kIni) + std::string(100, ' ');
  std::string newerVersion = file, hugeCost = file, oddLength = file;
  newerVersion[6] = 2;
  hugeCost.replace(8, 4, "\xff\xff\xff\xff");
  oddLength = file.substr(0, 60) + "x" + file.substr(60);
  EXPECT_THROW_MSG(DecryptConfig(plainIni, kPhrase), EConfigCipherError,
                   "Not a configuration file");
  EXPECT_THROW_MSG(DecryptConfig(newerVersion, kPhrase), EConfigCipherError,
                   "Unsupported configuration file version");
  EXPECT_THROW_MSG(DecryptConfig(hugeCost, kPhrase), EConfigCipherError,
                   "Damaged configuration file");
  EXPECT_THROW_MSG(DecryptConfig(oddLength, kPhrase), EConfigCipherError,
                   "Damaged configuration file");
  EXPECT_THROW_MSG(EncryptConfig(kIni, kPhrase, kConfigMaxIterations + 1), EConfigCipherError,
                   "Iteration count must lie between 1000 and 1000000");
}

}  // namespace
}  // namespace seal::engine
