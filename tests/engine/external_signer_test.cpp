// A key outside the process signs only the digest; the CMS around it is still ours.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/crypto.h"
#include "engine/security_handler.h"
#include "expect.h"
#include "platform/file.h"
#include "test_pki.h"
#include "test_util.h"

namespace seal::engine {
namespace {

using platform::File;
using platform::OpenMode;

// Stands in for a token: holds a key the store never sees.
class SoftwareSigner : public ExternalSigner {
 public:
  // Loads the private key of the test signer at keyIndex into this object only.
  explicit SoftwareSigner(int keyIndex)
      : m_key(LoadPrivateKey(test::TestSigner(keyIndex).privateKeyDer)) {}
  // Counts every call, including failing ones. Setting fail makes it throw, as a removed token
  // would.
  std::string SignDigest(DigestAlgorithm algorithm, std::string_view digest) override {
    ++calls;
    if (fail) throw std::runtime_error("token removed");
    return SignPkcs1Digest(*m_key, algorithm, digest);
  }
  int calls = 0;
  bool fail = false;

 private:
  KeyPtr m_key;
};

struct Fixture {
  // Always registers the certificate of test signer 0 with this signer. With keyIndex 1 the key
  // and certificate therefore differ.
  explicit Fixture(int keyIndex = 0) : signer(std::make_shared<SoftwareSigner>(keyIndex)) {
    handler.CertStorage().Add(LoadCertificate(test::TestSigner().certificateDer), signer);
    test::WriteFile(dir.File("f"), "covered bytes\r\n%%EOF\r\n");
  }
  // Opens a fresh read-only handle on the file each time it is called.
  File Open() const { return File::Open(dir.File("f"), OpenMode::ReadOnly); }
  std::shared_ptr<SoftwareSigner> signer;
  TElPDFPublicKeySecurityHandler handler;
  test::TempDir dir;
};

struct SubFilterCase {
  int setting;
  DigestAlgorithm digest;
  const char* subFilter;
};

TEST(ExternalSignerTest, EverySubFilterVerifiesWithTheCertificate) {
  for (const SubFilterCase c : {SubFilterCase{1, DigestAlgorithm::SHA1, "adbe.pkcs7.detached"},
                                SubFilterCase{1, DigestAlgorithm::SHA256, "adbe.pkcs7.detached"},
                                SubFilterCase{2, DigestAlgorithm::SHA256, "ETSI.CAdES.detached"},
                                SubFilterCase{0, DigestAlgorithm::SHA1, "adbe.x509.rsa_sha1"}}) {
    Fixture fx;
    fx.handler.SubFilterSetting = c.setting;
    fx.handler.Digest = c.digest;
    File f = fx.Open();
    // The file is 22 bytes. As offset and length pairs, the ranges cover bytes 0 to 4 and 9 to 21,
    // leaving bytes 5 to 8 out.
    const ByteRanges ranges{{0, 5}, {9, 13}};
    const std::string value = fx.handler.Sign(f, ranges);
    EXPECT_LE(value.size(), fx.handler.EstimateSignatureSize()) << c.subFilter;
    EXPECT_TRUE(
        fx.handler.Verify(c.subFilter, f, ranges, value, {test::TestSigner().certificateDer}))
        << c.subFilter;
    // Covering one more byte changes the digest, so the same value must fail.
    EXPECT_FALSE(fx.handler.Verify(c.subFilter, f, {{0, 6}, {9, 13}}, value,
                                   {test::TestSigner().certificateDer}))
        << c.subFilter;
  }
}

// The CMS from SignDigest over the whole file's SHA-256 digest must verify in OpenSSL with the
// file as detached content. -noverify skips only the certificate chain check.
TEST(ExternalSignerTest, OpenSslAcceptsTheDetachedSignature) {
  if (!test::HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  Fixture fx;
  fx.handler.Digest = DigestAlgorithm::SHA256;
  const std::string data = test::ReadFile(fx.dir.File("f"));
  Hasher h(DigestAlgorithm::SHA256);
  h.Update(data);
  test::WriteFile(fx.dir.File("sig.der"), fx.handler.SignDigest(h.Finish()));
  auto run =
      test::Run({"openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in",
                 fx.dir.File("sig.der"), "-content", fx.dir.File("f"), "-out", fx.dir.File("out")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(ExternalSignerTest, WrongKeyFailureAndUnsupportedDigest) {
  // A signer whose key is not the certificate's makes a value that does not verify.
  Fixture other(1);
  File f = other.Open();
  const ByteRanges ranges{{0, 10}};
  EXPECT_FALSE(
      other.handler.Verify("adbe.pkcs7.detached", f, ranges, other.handler.Sign(f, ranges), {}));

  Fixture fx;
  // The token's exception passes through Sign unchanged.
  fx.signer->fail = true;
  EXPECT_THROW(fx.handler.Sign(f, ranges), std::runtime_error);

  fx.signer->fail = false;
  const int before = fx.signer->calls;
  for (DigestAlgorithm d :
       {DigestAlgorithm::MD5, DigestAlgorithm::SHA384, DigestAlgorithm::SHA512}) {
    fx.handler.Digest = d;
    EXPECT_THROW_MSG(fx.handler.Sign(f, ranges), EElPDFError, "Unsupported digest algorithm");
  }
  EXPECT_EQ(fx.signer->calls, before);
}

}  // namespace
}  // namespace seal::engine
