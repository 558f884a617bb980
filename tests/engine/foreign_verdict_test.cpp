// Verdicts on signature values other tools make: CAdES signatures and RFC 3161 document
// time-stamps made by OpenSSL's command line over the byte ranges of a file our writer laid out,
// and the reason each kind of broken value is given. OpenSSL itself judges the values we call
// valid.
#include <gtest/gtest.h>
#include <openssl/cms.h>

#include <functional>
#include <memory>

#include "engine/document.h"
#include "engine/verdict.h"
#include "foreign_value_fixture.h"
#include "platform/file.h"
#include "test_util.h"

namespace seal::test {
namespace {

using engine::SignatureVerdict;

// The signer's CMS with its signature and digest algorithms renamed, as an EdDSA signer
// writes them; nothing else changes.
std::string Renamed(const std::string& der, int signature, int digest) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, long(der.size()));
  EXPECT_NE(cms, nullptr);
  if (!cms) return der;
  X509_ALGOR *dig = nullptr, *sig = nullptr;
  CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0), nullptr, nullptr,
                           &dig, &sig);
  X509_ALGOR_set0(sig, OBJ_nid2obj(signature), V_ASN1_UNDEF, nullptr);
  X509_ALGOR_set0(dig, OBJ_nid2obj(digest), V_ASN1_UNDEF, nullptr);
  unsigned char* out = nullptr;
  const int n = i2d_CMS_ContentInfo(cms, &out);
  std::string result(reinterpret_cast<char*>(out), size_t(n));
  OPENSSL_free(out);
  CMS_ContentInfo_free(cms);
  return result;
}

class ForeignValue : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl is not installed";
    file = std::make_unique<ForeignValueFile>(dir, certify);
    pdf = file->Path();
  }

  void Resign(const std::function<void(std::string&)>& edit,
              const std::function<std::string(const std::string& covered)>& value) {
    file->Resign(edit, value);
  }
  static void SubFilter(std::string& bytes, const std::string& name) {
    ForeignValueFile::SetSubFilter(bytes, name);
  }
  std::string Cades(const std::string& covered, const std::vector<std::string>& extra = {}) {
    return file->Cades(covered, extra);
  }
  std::string TimestampToken(const std::string& covered) { return file->TimestampToken(covered); }

  SignatureVerdict Verdict() {
    auto file = platform::File::Open(pdf, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    std::vector<SignatureVerdict> v = engine::VerifySignatures(doc);
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? SignatureVerdict{} : v.front();
  }

  // Flips one covered byte after the value was made.
  void ChangeCoveredByte() {
    std::string bytes = ReadFile(pdf);
    const size_t at = bytes.find("31415926");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = '4';
    WriteFile(pdf, bytes);
  }

  bool certify = false;
  TempDir dir;
  std::unique_ptr<ForeignValueFile> file;
  std::string pdf;
};

TEST_F(ForeignValue, CadesSignatureOfOpensslIsValidAndItsBreakagesSayWhich) {
  Resign([](std::string& b) { SubFilter(b, "ETSI.CAdES.detached"); },
         [&](const std::string& covered) { return Cades(covered); });
  // OpenSSL agrees that the value signs exactly the covered bytes.
  RunResult judge =
      test::Run({"openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in",
                 dir.File("value.der"), "-content", dir.File("covered"), "-out", dir.File("out")});
  EXPECT_EQ(judge.exitCode, 0) << judge.err;
  SignatureVerdict v = Verdict();
  EXPECT_TRUE(v.valid) << v.problem;
  EXPECT_TRUE(v.intact);
  EXPECT_TRUE(v.coversWholeFile);
  EXPECT_FALSE(v.timestamp);
  EXPECT_EQ(v.certificate.commonName, "Seal Test Signer 0");
  if (HaveTool("pdfsig")) {
    RunResult p = test::Run({"pdfsig", pdf});
    EXPECT_NE(p.out.find("Signature Validation: Signature is Valid."), std::string::npos) << p.out;
  }

  ChangeCoveredByte();
  v = Verdict();
  EXPECT_FALSE(v.valid);
  EXPECT_FALSE(v.intact);
  EXPECT_EQ(v.problem,
            "digest mismatch: the signed bytes do not have the digest the signature "
            "carries");
}

// One row per way a value can be wrong, each with the reason the verdict gives.
struct BrokenValue {
  const char* name;
  // Makes the value from the test, the covered bytes' file and an OpenSSL-made CAdES value.
  std::function<std::string(ForeignValue& t, const std::string& covered)> make;
  const char* problemKind;
  const char* problem;
  bool intact;  // the covered bytes still have the digest the value carries
};

class Broken : public ForeignValue, public ::testing::WithParamInterface<BrokenValue> {
 public:
  using ForeignValue::Cades;
  std::string Dir(const std::string& name) { return dir.File(name); }
};

const BrokenValue kBroken[] = {
    {"SignatureValueChanged",
     [](ForeignValue& t, const std::string& covered) {
       std::string der = static_cast<Broken&>(t).Cades(covered);
       der[der.size() - 10] ^= 0x55;  // inside the RSA value, the last field of the signer
       return der;
     },
     "signature mismatch",
     "signature mismatch: the signature value does not match its signed "
     "attributes",
     true},
    {"Ed448WithShake",
     [](ForeignValue& t, const std::string& covered) {
       return Renamed(static_cast<Broken&>(t).Cades(covered), NID_ED448, NID_shake256);
     },
     "unsupported algorithm", "unsupported algorithm: Ed448 with SHAKE256", false},
    {"UnknownDigest",
     [](ForeignValue& t, const std::string& covered) {
       return Renamed(static_cast<Broken&>(t).Cades(covered), NID_sha256WithRSAEncryption,
                      NID_shake128);
     },
     "unsupported algorithm", "unsupported algorithm: SHAKE128", false},
    {"SignerCertificateLeftOut",
     [](ForeignValue& t, const std::string& covered) {
       return static_cast<Broken&>(t).Cades(covered, {"-nocerts"});
     },
     "missing certificate",
     "missing certificate: the signer's certificate is not in the "
     "signature",
     false},
    {"NotSignedData",
     [](ForeignValue& t, const std::string& covered) {
       auto& b = static_cast<Broken&>(t);
       RunTool({"openssl", "cms", "-data_create", "-binary", "-in", covered, "-outform", "DER",
                "-out", b.Dir("data.der")});
       return ReadFile(b.Dir("data.der"));
     },
     "malformed structure", "malformed structure: the value is not signed data", false},
    {"NotDer", [](ForeignValue&, const std::string&) { return std::string("\x30\x03\x02\x01", 4); },
     "malformed structure", "malformed structure: Invalid PKCS#7 data", false},
    {"CertificateSwapped",
     [](ForeignValue& t, const std::string& covered) {
       // Two certificates of one key with the same issuer and serial: the value carries the
       // second, while its signing-certificate attribute names the first that signed.
       auto& b = static_cast<Broken&>(t);
       for (const char* days : {"30", "31"})
         RunTool({"openssl", "req", "-x509", "-key", b.Dir("key.pem"), "-subj", "/CN=Twin",
                  "-set_serial", "7", "-days", days, "-out", b.Dir(std::string("twin") + days)});
       RunTool({"openssl",       "cms",      "-sign",         "-binary",  "-in",
                covered,         "-signer",  b.Dir("twin30"), "-inkey",   b.Dir("key.pem"),
                "-md",           "sha256",   "-cades",        "-nocerts", "-certfile",
                b.Dir("twin31"), "-outform", "DER",           "-out",     b.Dir("swap.der")});
       return ReadFile(b.Dir("swap.der"));
     },
     "certificate mismatch",
     "certificate mismatch: the signing-certificate attribute names "
     "another certificate",
     true},
};

TEST_P(Broken, GivesTheReasonOfWhatFailed) {
  Resign([](std::string& b) { SubFilter(b, "ETSI.CAdES.detached"); },
         [&](const std::string& covered) { return GetParam().make(*this, covered); });
  SignatureVerdict v = Verdict();
  EXPECT_FALSE(v.valid);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.problemKind, GetParam().problemKind);
  EXPECT_EQ(v.problem, GetParam().problem);
  EXPECT_EQ(v.intact, GetParam().intact);
  // The coverage is known whatever the value says.
  EXPECT_TRUE(v.coversWholeFile);
}

INSTANTIATE_TEST_SUITE_P(Values, Broken, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ForeignValue, DocumentTimestampIsATimestampWithItsTime) {
  Resign([](std::string& b) { SubFilter(b, "ETSI.RFC3161"); },
         [&](const std::string& covered) { return TimestampToken(covered); });
  RunResult judge = test::Run({"openssl", "ts", "-verify", "-data", dir.File("covered"), "-in",
                               dir.File("token.der"), "-token_in", "-CAfile", dir.File("tsa.pem")});
  EXPECT_EQ(judge.exitCode, 0) << judge.out << judge.err;
  const std::string genTime =
      RunTool({"openssl", "ts", "-reply", "-in", dir.File("token.der"), "-token_in", "-text"});
  SignatureVerdict v = Verdict();
  EXPECT_TRUE(v.timestamp);
  EXPECT_TRUE(v.valid) << v.problem;
  EXPECT_TRUE(v.intact);
  EXPECT_EQ(v.certificate.commonName, "Test TSA");
  // genTime as OpenSSL prints it: "Time stamp: Dec 15 22:07:40 2026 GMT".
  char month[4] = {};
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  const size_t at = genTime.find("Time stamp: ");
  ASSERT_NE(at, std::string::npos) << genTime;
  ASSERT_EQ(std::sscanf(genTime.c_str() + at + 12, "%3s %d %d:%d:%d %d", month, &day, &hour,
                        &minute, &second, &year),
            6);
  EXPECT_EQ(v.timestampTime.year, year);
  EXPECT_EQ(v.timestampTime.day, day);
  EXPECT_EQ(v.timestampTime.hour * 3600 + v.timestampTime.minute * 60 + v.timestampTime.second,
            hour * 3600 + minute * 60 + second);
  EXPECT_EQ(v.validityAtSigning, 0);

  ChangeCoveredByte();
  v = Verdict();
  EXPECT_TRUE(v.timestamp);
  EXPECT_FALSE(v.valid);
  EXPECT_FALSE(v.intact);
  EXPECT_EQ(v.problem,
            "digest mismatch: the time-stamp's message imprint is not the digest of "
            "the signed bytes");
}

// A certification whose reference names a digest method and no digest (as current writers
// make it): validity rests on the value and its ranges alone.
class Certified : public ForeignValue {
 protected:
  void SetUp() override {
    certify = true;
    ForeignValue::SetUp();
  }
};

TEST_F(Certified, ReferenceDigestMethodNeverDecidesValidity) {
  Resign(
      [](std::string& b) {
        SubFilter(b, "ETSI.CAdES.detached");
        // The reference's method and digest, rewritten in the same room.
        int rewritten = 0;
        for (size_t at = b.find("/DigestMethod"); at != std::string::npos;
             at = b.find("/DigestMethod", at + 1)) {
          const size_t end = b.find("/Data", at);
          ASSERT_NE(end, std::string::npos);
          std::string with = "/DigestMethod /SHA256 ";
          ASSERT_LE(with.size(), end - at);
          with.resize(end - at, ' ');
          b.replace(at, end - at, with);
          ++rewritten;
        }
        ASSERT_GT(rewritten, 0);
      },
      [&](const std::string& covered) { return Cades(covered); });
  SignatureVerdict v = Verdict();
  EXPECT_TRUE(v.valid) << v.problem;
  EXPECT_TRUE(v.coversWholeFile);
  EXPECT_EQ(v.certification, 2);
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.referenceDigest, "");
}

}  // namespace
}  // namespace seal::test
