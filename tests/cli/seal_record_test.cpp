// Checking seal records: Signdat must sign the first SignSize bytes with the key of Cert.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_helpers.h"
#include "engine/crypto.h"
#include "merge/stamp.h"
#include "platform/file.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;

// Removes line breaks from EncodeStream's output, so a seal record gets its value on a single
// line.
std::string Base64(const std::string& bytes) {
  std::string s;
  for (char c : engine::EncodeStream(bytes))
    if (c != '\r' && c != '\n') s += c;
  return s;
}

// Hashes the whole file: a prefix as long as the file itself, the same span MergeRecord then
// records as SignSize.
std::string Digest(const std::string& path, engine::DigestAlgorithm a) {
  auto f = platform::File::Open(path, platform::OpenMode::ReadOnly);
  return engine::HashFilePrefix(f, f.Size(), a);
}

int64_t SizeOf(const std::string& path) { return int64_t(ReadFile(path).size()); }

// Verdict of the seal named id in `pdfseal verify --json`, read by an independent parser.
std::string Verdict(const std::string& pdf, const std::string& id) {
  // Picks the verdict of the first seal whose sealID equals id.
  RunResult r = Pdfseal({"verify", "--json", pdf});
  return JsonQuery(r.out, "[s['verdict'] for s in d['seals'] if s['sealID']=='" + id + "'][0]");
}

class SealRecords : public ::testing::Test {
 protected:
  // Copies the sample before the python3 check; every test here reads verdicts through JsonQuery.
  void SetUp() override {
    pdf = dir.File("doc.pdf");
    WriteFile(pdf, ReadFile(kSample));
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  }

  // Merges a seal whose record carries these values, with SignSize = the current length.
  void MergeRecord(const std::string& id, const std::string& signdat, const std::string& cert) {
    // SignSize is the file's length at call time, so a record covers every byte before its own
    // merge. Later merges only append bytes, so earlier prefixes stay as they were.
    merge::StampOptions o;
    o.imagePath = kSealBmp;
    o.sealId = id;
    const std::string xml = dir.File(id + ".xml");
    WriteFile(xml, merge::BuildStampDescription(o, SizeOf(pdf), signdat, cert));
    RunResult r = Pdfseal({"merge", pdf, xml});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  TempDir dir;
  std::string pdf;
};

TEST_F(SealRecords, StampedSealVerifiesAndLaterSealsLeaveItAlone) {
  // The first seal is stamped on the unmodified sample, so SignSize 966 is the sample's length.
  auto [key, cert] = WritePemKey(dir, 0);
  RunResult s = Pdfseal({"stamp", pdf, "--image", kSealBmp, "--key", key, "--cert", cert, "--id",
                         "First", "--name", "Office seal", "--user", "Clerk"});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  RunResult v = Pdfseal({"verify", pdf});
  EXPECT_EQ(v.exitCode, 0) << v.out;
  EXPECT_THAT(Unaligned(v.out), HasSubstr("sealID: First\n"));
  EXPECT_THAT(Unaligned(v.out), HasSubstr("Name: Office seal\n"));
  EXPECT_THAT(Unaligned(v.out), HasSubstr("User: Clerk\n"));
  EXPECT_THAT(Unaligned(v.out), HasSubstr("Pages: 1\n"));
  EXPECT_THAT(Unaligned(v.out), HasSubstr("SignSize: 966\n"));
  EXPECT_THAT(Unaligned(v.out),
              HasSubstr("Signdat: valid (CMS signature over the first 966 bytes)\n"));
  EXPECT_THAT(Unaligned(v.out), HasSubstr("Signer: Seal Test Signer 0\n  Subject: CN=Seal Test "
                                          "Signer 0\n"));

  // A second signed seal (from a PKCS#12 key) covers the first; both verify.
  const std::string p12 = dir.File("k.p12");
  WriteTestPkcs12(p12, "pw", 1);
  ScopedEnv env("PDFSEAL_PASSWORD", "pw");
  ASSERT_EQ(
      Pdfseal({"stamp", pdf, "--image", kSealBmp, "--p12", p12, "--id", "Second", "--page", "2"})
          .exitCode,
      0);
  EXPECT_EQ(Pdfseal({"verify", pdf}).exitCode, 0);
  EXPECT_EQ(Verdict(pdf, "First"), "valid");
  EXPECT_EQ(Verdict(pdf, "Second"), "valid");
}

TEST_F(SealRecords, OneChangedByteOfThePrefixBreaksTheSeal) {
  auto [key, cert] = WritePemKey(dir, 0);
  ASSERT_EQ(Pdfseal({"stamp", pdf, "--image", kSealBmp, "--key", key, "--cert", cert, "--id", "S"})
                .exitCode,
            0);
  std::string bytes = ReadFile(pdf);
  ASSERT_EQ(bytes.compare(0, 8, "%PDF-1.5"), 0);
  // Byte 7 is the '5' of "%PDF-1.5" checked just above.
  bytes[7] = '4';  // still a PDF, no longer the signed bytes
  WriteFile(pdf, bytes);
  RunResult v = Pdfseal({"verify", pdf});
  EXPECT_EQ(v.exitCode, 1);
  EXPECT_EQ(Verdict(pdf, "S"), "not valid");
}

TEST_F(SealRecords, SignatureValueOfAnotherDocumentIsNotValid) {
  // The same length, one byte apart: a value made for that document must not pass here.
  std::string other = ReadFile(kSample);
  other[7] = '4';
  const std::string otherPath = dir.File("other.pdf");
  WriteFile(otherPath, other);
  const std::string cms =
      engine::SignDetachedCms(TestStore(0), engine::DigestAlgorithm::SHA256,
                              Digest(otherPath, engine::DigestAlgorithm::SHA256));
  MergeRecord("Foreign", Base64(cms), Base64(TestSigner(0).certificateDer));
  EXPECT_EQ(Verdict(pdf, "Foreign"), "not valid");
  EXPECT_EQ(Pdfseal({"verify", pdf}).exitCode, 1);
}

// Signdat here is a bare PKCS#1 signature over the digest of the current file, with the
// certificate of signer 0.
TEST_F(SealRecords, RawRsaSignaturesOverEitherDigest) {
  const std::string cert = Base64(TestSigner(0).certificateDer);
  struct Case {
    const char* id;
    engine::DigestAlgorithm algorithm;
    int signerKey;  // the key that made Signdat; Cert is always signer 0
    const char* verdict;
  };
  const Case cases[] = {
      {"Sha1", engine::DigestAlgorithm::SHA1, 0, "valid"},
      {"Sha256", engine::DigestAlgorithm::SHA256, 0, "valid"},
      {"OtherKey", engine::DigestAlgorithm::SHA256, 1, "not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto signer = engine::LoadPrivateKey(TestSigner(c.signerKey).privateKeyDer);
    // Each case hashes the file as it stands after the previous merges, matching the SignSize that
    // MergeRecord then writes.
    const std::string sig = engine::SignPkcs1Digest(*signer, c.algorithm, Digest(pdf, c.algorithm));
    MergeRecord(c.id, Base64(sig), cert);
    EXPECT_EQ(Verdict(pdf, c.id), c.verdict);
  }
  // Earlier records stay valid after the later merges.
  EXPECT_EQ(Verdict(pdf, "Sha1"), "valid");
  EXPECT_THAT(Pdfseal({"verify", pdf}).out,
              HasSubstr("valid (RSA signature over the SHA-1 digest of the first 966 bytes)"));
}

// Each value must fail with its own verdict: not base64, too short, no certificate, a key-sized
// hex value that does not verify, or no value at all.
TEST_F(SealRecords, UnknownSignatureValuesAreNeverValid) {
  const std::string cert = Base64(TestSigner(0).certificateDer);
  struct Case {
    const char* id;
    std::string signdat, cert, verdict;
  };
  const std::vector<Case> cases = {
      {"Garbage", "%% not a signature %%", cert, "format not recognised"},
      {"ShortBase64", Base64("0123456789"), cert, "format not recognised"},
      {"NoCert", Base64(std::string(256, '\x5a')), "", "format not recognised"},
      {"Hex", std::string(512, 'A'), cert, "not valid"},  // key-sized, but wrong
      {"Empty", "", cert, "no signature value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    MergeRecord(c.id, c.signdat, c.cert);
    EXPECT_EQ(Verdict(pdf, c.id), c.verdict);
  }
  EXPECT_EQ(Pdfseal({"verify", pdf}).exitCode, 1);
  // A CMS value signed by a key other than Cert's is rejected even though it is intact.
  const std::string cms = engine::SignDetachedCms(TestStore(1), engine::DigestAlgorithm::SHA256,
                                                  Digest(pdf, engine::DigestAlgorithm::SHA256));
  MergeRecord("WrongSigner", Base64(cms), cert);
  EXPECT_EQ(Verdict(pdf, "WrongSigner"), "not valid");
}

}  // namespace
}  // namespace seal::test
