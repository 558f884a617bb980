// pdfseal config: an administrator writes PdfSealExt.cfg and reads it back; the pass phrase comes
// only from a file and never shows in any output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_helpers.h"
#include "engine/config_cipher.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ExpectNoSecret searches all output for the first eight characters of this phrase.
constexpr char kPhrase[] = "{5E0F7A92-3C1D-4B86-9D24-71C8E0B3A6F5}";

class PdfsealConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ini = dir.File("PdfSealExt.ini");
    WriteFile(ini, "[common]\r\nSoftVer=3\r\n");
    phrase = dir.File("phrase.txt");
    // The phrase file ends in CR LF. Encrypt succeeds and DecryptConfig opens the result with
    // kPhrase alone, so the line ending is not part of the phrase.
    WriteFile(phrase, std::string(kPhrase) + "\r\n");
    cfg = dir.File("PdfSealExt.cfg");
  }
  void ExpectNoSecret(const RunResult& r) {
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("5E0F7A92")));
  }

  TempDir dir;
  std::string ini, phrase, cfg;
};

TEST_F(PdfsealConfig, EncryptThenDecryptGivesTheSameText) {
  RunResult e = Pdfseal({"config", "encrypt", ini, "-o", cfg, "--passphrase-file", phrase});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  ExpectNoSecret(e);
  // The file is what the workbench's cipher reads, with the first line of the file as phrase.
  EXPECT_EQ(engine::DecryptConfig(ReadFile(cfg), kPhrase), ReadFile(ini));

  const std::string back = dir.File("back.ini");
  RunResult d = Pdfseal({"config", "decrypt", cfg, "-o", back, "--passphrase-file", phrase});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  ExpectNoSecret(d);
  EXPECT_EQ(ReadFile(back), ReadFile(ini));

  RunResult slow = Pdfseal(
      {"config", "encrypt", ini, "-o", cfg, "--passphrase-file", phrase, "--iterations", "40000"});
  ASSERT_EQ(slow.exitCode, 0) << slow.err;
  // The run with --iterations 40000 overwrites cfg. The four bytes at offset 8 must match the
  // fixed expected big-endian value.
  EXPECT_EQ(ReadFile(cfg).substr(8, 4), std::string("\x00\x00\x9c\x40", 4));
}

// Each refusal must exit 2 with exactly the given message and never create out. Wrong, empty and
// command-line phrases are all refused.
TEST_F(PdfsealConfig, RefusalsSayWhyAndWriteNothing) {
  ASSERT_EQ(Pdfseal({"config", "encrypt", ini, "-o", cfg, "--passphrase-file", phrase}).exitCode,
            0);
  const std::string other = dir.File("other.txt");
  WriteFile(other, "another phrase\n");
  const std::string empty = dir.File("empty.txt");
  WriteFile(empty, "\n");
  const std::string out = dir.File("out.ini");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"config", "decrypt", cfg, "-o", out, "--passphrase-file", other},
       "pdfseal: " + cfg + ": Wrong pass phrase or damaged configuration file\n"},
      {{"config", "decrypt", ini, "-o", out, "--passphrase-file", phrase},
       "pdfseal: " + ini + ": Not a configuration file\n"},
      {{"config", "decrypt", cfg, "-o", out, "--passphrase-file", empty},
       "pdfseal: " + empty + ": the pass phrase is empty\n"},
      {{"config", "decrypt", cfg, "-o", out, "--passphrase", kPhrase},
       "pdfseal: pass phrases are not taken on the command line; use --passphrase-file\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Pdfseal(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.message);
    ExpectNoSecret(r);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // These cases leave out the phrase file or -o, give an iteration count of 10, or give no
  // subcommand. Each must fail with exit 2 and a "pdfseal: " diagnostic.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"config", "decrypt", cfg, "-o", out},
        {"config", "encrypt", ini, "--passphrase-file", phrase},
        {"config", "encrypt", ini, "-o", out, "--passphrase-file", phrase, "--iterations", "10"},
        {"config"}}) {
    RunResult r = Pdfseal(args);
    EXPECT_EQ(r.exitCode, 2) << args.size();
    EXPECT_THAT(r.err, HasSubstr("pdfseal: "));
  }
}

}  // namespace
}  // namespace seal::test
