// Encrypted files as qpdf writes them and as pdfsig signs them: every read command sees what the
// clear file holds, with the empty, the user or the owner password, and writing stays refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "cli_helpers.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kUser = "us3r-Pa55";
constexpr const char* kOwner = "0wner-Pa55";

struct Cipher {
  const char* name;
  std::vector<std::string> qpdfArgs;  // key length and options after the passwords
};
const std::vector<Cipher> kCiphers = {
    {"RC4-40", {"40"}},
    {"RC4-128", {"128", "--use-aes=n"}},
    {"RC4-128 with crypt filters", {"128", "--use-aes=n", "--force-V4"}},
    {"AES-128", {"128", "--use-aes=y"}},
    {"AES-256 R5", {"256", "--force-R5"}},
    {"AES-256", {"256"}},
};

class EncryptedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "python3"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    // A seal record and a signature: their strings are what decryption must get right.
    clear = dir.File("clear.pdf");
    WriteFile(clear, ReadFile(kSample));
    const std::string p12 = dir.File("k.p12");
    WriteTestPkcs12(p12, "pw", 0);
    ScopedEnv env("PDFSEAL_PASSWORD", "pw");
    ASSERT_EQ(
        Pdfseal({"stamp", clear, "--image", kSealBmp, "--p12", p12, "--id", "seal-1"}).exitCode, 0);
    ASSERT_EQ(Pdfseal({"sign", clear, "--p12", p12, "--image", kSealBmp, "--signer", "Named",
                       "--reason", "Approved", "--x", "50", "--y", "50"})
                  .exitCode,
              0);
  }

  std::string Encrypt(const std::string& from, const Cipher& c, const std::string& user,
                      const std::string& objectStreams) {
    std::string name = std::to_string(++m_count);
    name.insert(0, 1, 'e').append(".pdf");
    const std::string out = dir.File(name);
    std::vector<std::string> args{"qpdf", "--allow-weak-crypto", "--encrypt", user, kOwner};
    args.insert(args.end(), c.qpdfArgs.begin(), c.qpdfArgs.end());
    args.insert(args.end(), {"--", "--object-streams=" + objectStreams, from, out});
    RunResult r = test::Run(args);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    return out;
  }

  TempDir dir;
  std::string clear;

 private:
  int m_count = 0;
};

class EncryptedReads : public EncryptedFiles, public ::testing::WithParamInterface<size_t> {};

TEST_P(EncryptedReads, SeeWhatTheClearFileHolds) {
  const Cipher& c = kCiphers[GetParam()];
  const RunResult clearList = Pdfseal({"list", clear});
  ASSERT_EQ(clearList.exitCode, 0) << clearList.err;
  ASSERT_THAT(clearList.out, HasSubstr("seal-1"));
  ASSERT_THAT(clearList.out, HasSubstr("Named"));
  // "DIGEST  N bytes": the length of the prefix the seal record signed.
  auto prefix = [](const RunResult& r) { return r.out.substr(r.out.find(' ')); };
  const std::string prefixLength = prefix(Pdfseal({"hash", clear}));
  const std::string passwordFile = dir.File("password.txt");
  WriteFile(passwordFile, std::string(kUser) + "\n");

  struct Read {
    const char* how;
    std::string user;                // the user password the file gets
    std::string objectStreams;       // qpdf's choice
    std::vector<std::string> extra;  // how the command is given the password
    std::string env;                 // PDFSEAL_PASSWORD, when not empty
    std::string qpdfPassword;
  };
  const Read reads[] = {
      {"empty user password", "", "disable", {}, "", ""},
      {"user password from a file",
       kUser,
       "generate",
       {"--password-file", passwordFile},
       "",
       kUser},
      {"owner password from the environment", kUser, "preserve", {}, kOwner, kOwner},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(std::string(c.name) + ", " + read.how + ", object streams " + read.objectStreams);
    const std::string file = Encrypt(clear, c, read.user, read.objectStreams);
    std::optional<ScopedEnv> env;
    if (!read.env.empty()) env.emplace("PDFSEAL_PASSWORD", read.env);
    auto run = [&](std::vector<std::string> args) {
      args.push_back(file);
      args.insert(args.end(), read.extra.begin(), read.extra.end());
      return Pdfseal(args);
    };
    RunResult info = run({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::string pages =
        test::Run({"qpdf", "--password=" + read.qpdfPassword, "--show-npages", file}).out;
    EXPECT_THAT(Unaligned(info.out), HasSubstr("Pages: " + pages.substr(0, pages.find('\n')) +
                                               "\nRevisions: 1\nCross-reference: "));
    EXPECT_THAT(Unaligned(info.out), HasSubstr("Encrypted: yes\nSignatures: 1\nSeals: 1\n"));
    EXPECT_EQ(run({"list"}).out, clearList.out);
    // The seal record's signed prefix, read from the decrypted record.
    EXPECT_EQ(prefix(run({"hash"})), prefixLength);
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, EncryptedReads, ::testing::Range(size_t(0), kCiphers.size()));

TEST_F(EncryptedFiles, PasswordsAndRefusals) {
  const Cipher& aes = kCiphers.back();
  const std::string locked = Encrypt(clear, aes, kUser, "generate");
  const std::string open = Encrypt(clear, aes, "", "generate");
  const std::string wrong = dir.File("wrong.txt");
  WriteFile(wrong, "Wr0ng-Secret-77\n");
  // Another handler's name, at the same length so every offset still holds.
  std::string bytes = ReadFile(open);
  const size_t at = bytes.find("/Filter /Standard");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 17, "/Filter /PubSecXY");
  const std::string other = dir.File("other.pdf");
  WriteFile(other, bytes);
  const std::string p12 = dir.File("k.p12");

  struct Case {
    std::vector<std::string> args;
    std::string env;  // PDFSEAL_PASSWORD when not empty
    int exitCode;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"info", locked},
       "",
       2,
       "the file is encrypted: give its password with --password-file or PDFSEAL_PASSWORD"},
      {{"verify", locked, "--password-file", wrong},
       "",
       2,
       "the password does not open this encrypted file"},
      {{"count", locked}, "Wr0ng-Secret-77", 2, "the password does not open this encrypted file"},
      {{"list", locked, "--password", kUser}, "", 2, "passwords are not taken on the command line"},
      {{"count", locked}, kUser, 0, ""},
      {{"info", other}, "", 2, "cannot decrypt: Unsupported security handler: PubSecXY"},
      {{"sign", open, "--p12", p12, "--image", kSealBmp},
       "pw",
       2,
       "Cannot sign encrypted document"},
      {{"stamp", open, "--image", kSealBmp}, "", 2, "Cannot sign encrypted document"},
  };
  WriteTestPkcs12(p12, "pw", 0);
  const std::string before = ReadFile(open);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::optional<ScopedEnv> env;
    if (!c.env.empty()) env.emplace("PDFSEAL_PASSWORD", c.env);
    RunResult r = Pdfseal(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
    for (const char* secret : {kUser, kOwner, "Wr0ng-Secret-77"}) {
      EXPECT_THAT(r.out, Not(HasSubstr(secret)));
      EXPECT_THAT(r.err, Not(HasSubstr(secret)));
    }
  }
  EXPECT_EQ(ReadFile(open), before) << "a refused write changed the file";
}

// Signed after encryption by another signer (pdfsig): the signature's Contents stays clear and
// its byte ranges are the file's own bytes. pdfsig and we agree on the verdict, before and after
// a covered byte changes, and the JSON verdict always matches the exit code.
TEST_F(EncryptedFiles, SignedAfterEncryptionVerifiesAsPdfsigSays) {
  for (const char* tool : {"pdfsig", "certutil", "pk12util"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string nss = "sql:" + dir.File("nss");
  std::filesystem::create_directory(dir.File("nss"));
  ASSERT_EQ(test::Run({"certutil", "-N", "-d", nss, "--empty-password"}).exitCode, 0);
  WriteTestPkcs12(dir.File("n.p12"), "pw", 0);
  ASSERT_EQ(
      test::Run({"pk12util", "-i", dir.File("n.p12"), "-d", nss, "-W", "pw", "-K", ""}).exitCode,
      0);

  for (size_t i : {0u, 3u, 5u}) {
    const Cipher& c = kCiphers[i];
    SCOPED_TRACE(c.name);
    const std::string encrypted = Encrypt(kSample, c, "", "generate");
    const std::string pdf = dir.File(std::string("signed") + std::to_string(i) + ".pdf");
    RunResult s = test::Run(
        {"pdfsig", "-nssdir", nss, "-add-signature", "-nick", "seal test", encrypted, pdf});
    ASSERT_EQ(s.exitCode, 0) << s.out << s.err;
    ASSERT_THAT(test::Run({"pdfsig", pdf}).out,
                HasSubstr("Signature Validation: Signature is Valid."));

    RunResult v = Pdfseal({"verify", "--json", pdf});
    EXPECT_EQ(v.exitCode, 0) << v.out << v.err;
    EXPECT_EQ(JsonQuery(v.out,
                        "[(s['signer'], s['intact'], s['valid'], s['coversWholeFile']) for s in "
                        "d['signatures']], d['valid']"),
              "[('Seal Test Signer 0', True, True, True)] True");
    // The field name is an encrypted string: qpdf decrypts it independently.
    const std::string fields = test::Run({"qpdf", "--json", "--json-key=acroform", pdf}).out;
    EXPECT_EQ(JsonQuery(v.out, "d['signatures'][0]['field']"),
              JsonQuery(fields, "d['acroform']['fields'][0]['fullname']"));

    // One covered byte of the binary header comment changed.
    std::string bytes = ReadFile(pdf);
    bytes[bytes.find('%', 1) + 1] ^= 0x01;
    WriteFile(pdf, bytes);
    EXPECT_THAT(test::Run({"pdfsig", pdf}).out, Not(HasSubstr("Signature is Valid.")));
    v = Pdfseal({"verify", "--json", pdf});
    EXPECT_EQ(v.exitCode, 1) << v.err;
    EXPECT_EQ(JsonQuery(v.out, "d['signatures'][0]['valid'], d['valid']"), "False False");
  }
}

}  // namespace
}  // namespace seal::test
