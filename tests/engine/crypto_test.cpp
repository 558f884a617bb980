/*
 * Checks the signing engine's cryptography against a large random file and small fixtures. Digests
 * over byte ranges are read range by range, or in one pass for many requests, and must equal a
 * plain Hasher fed the same bytes. Signatures from the public-key security handler, in raw RSA or
 * detached CMS form, must verify, and must fail once a covered byte or the signature itself
 * changes. CMS structure is inspected through OpenSSL directly, and where the openssl tool is
 * installed, its cms command checks the output too. Key loading from PKCS#12 and PEM, handler
 * settings and time-stamp tokens come last.
 */
#include "engine/crypto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/cms.h>

#include <filesystem>
#include <random>

#include "engine/pdf_objects.h"
#include "engine/security_handler.h"
#include "expect.h"
#include "platform/file.h"
#include "test_pki.h"
#include "test_util.h"

namespace seal::engine {
namespace {

using platform::File;
using platform::OpenMode;

// A file shaped like a signed PDF: two covered ranges around a gap, spanning several blocks.
class SignedRangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed gives the same random content, and so the same digests, on every run.
    std::mt19937 rng(7);
    // 3*1024*1024+12345 bytes is just over three 1 MiB blocks, so the ranges cross several block
    // boundaries and end in a partial block.
    m_bytes.resize(3 * 1024 * 1024 + 12345);
    for (auto& c : m_bytes) c = char(rng());
    const int64_t size = int64_t(m_bytes.size());
    // The 4000-byte gap runs from 1500000 to 1503999, like the Contents hole of a signed PDF. The
    // second range starts at 1504000, and its length of size-1504000 makes it end exactly at the
    // end of the file.
    m_ranges = {{0, 1500000}, {1500000 + 4000, size - 1504000}};
    m_path = m_dir.File("doc.bin");
    test::WriteFile(m_path, m_bytes);
  }
  std::string Covered() const {
    std::string out;
    // Built from the in-memory copy, not the file, so it gives reference input that does not
    // depend on the file reader under test.
    for (auto [off, len] : m_ranges) out += m_bytes.substr(size_t(off), size_t(len));
    return out;
  }
  // Flips the lowest bit of one byte on disk only. m_bytes keeps the old value, so Covered() still
  // describes what was signed, not the patched file.
  void Patch(int64_t offset) {
    File f = File::Open(m_path, OpenMode::ReadWriteDenyWrite);
    char c = char(m_bytes[size_t(offset)] ^ 0x01);
    f.WriteAt(offset, &c, 1);
  }

  test::TempDir m_dir;
  std::string m_path, m_bytes;
  ByteRanges m_ranges;
};

TEST_F(SignedRangesTest, RangeDigestsEqualDigestOfCoveredBytes) {
  File f = File::Open(m_path, OpenMode::ReadOnly);
  for (auto algorithm : {DigestAlgorithm::MD5, DigestAlgorithm::SHA1, DigestAlgorithm::SHA256}) {
    Hasher h(algorithm);
    h.Update(Covered());
    // Keeps the callback's first argument. After the call it must equal the total covered length,
    // 1500000 plus size-1504000.
    int64_t last = 0;
    EXPECT_EQ(HashFileRanges(f, m_ranges, algorithm, [&](int64_t done, int64_t) { last = done; }),
              h.Finish());
    EXPECT_EQ(last, int64_t(Covered().size()));
  }
  Hasher h(DigestAlgorithm::SHA1);
  h.Update(m_bytes.substr(0, 1000));
  EXPECT_EQ(HashFilePrefix(f, 1000, DigestAlgorithm::SHA1), h.Finish());
  // The expectation holds only if Finish left the Hasher fresh, so this digest is of the whole
  // file alone. Asking for 99 bytes past the end must then stop at the end of the file instead of
  // failing.
  h.Update(m_bytes);
  EXPECT_EQ(HashFilePrefix(f, int64_t(m_bytes.size()) + 99, DigestAlgorithm::SHA1), h.Finish());
  // A negative offset gets the same message as damaged signature information.
  EXPECT_THROW_MSG(HashFileRanges(f, {{-1, 5}}, DigestAlgorithm::SHA1), EElPDFError,
                   "Invalid signature information");
}

// Signatures' ranges as they nest in a signed file, and some that do not nest; gaps on block
// boundaries, at the start, and ranges past the end of the file.
TEST_F(SignedRangesTest, OneReadGivesEachRangesOwnDigest) {
  File f = File::Open(m_path, OpenMode::ReadOnly);
  // block is 1 MiB, the reader's block size as the boundary cases below assume.
  const int64_t size = int64_t(m_bytes.size()), block = 1 << 20;
  // In order: a small gap inside the first block, the fixture's ranges, a shorter second range
  // under SHA-256, and a gap starting exactly at 1 MiB. Then two ranges meeting at 2 MiB with no
  // gap, an empty first range, a second range running 490 bytes past the end, and a first range
  // already past the end.
  const std::vector<RangeDigestRequest> requests = {
      {{{0, 1000}, {1100, 500}}, DigestAlgorithm::SHA1},
      {m_ranges, DigestAlgorithm::SHA1},
      {{{0, 1500000}, {1504000, 100000}}, DigestAlgorithm::SHA256},
      {{{0, block}, {block + 10, block - 10}}, DigestAlgorithm::SHA1},
      {{{0, 2 * block}, {2 * block, size - 2 * block}}, DigestAlgorithm::SHA256},
      {{{0, 0}, {5, 100}}, DigestAlgorithm::SHA1},
      {{{0, 10}, {size - 10, 500}}, DigestAlgorithm::SHA1},
      {{{0, size + 5}, {size + 9, 3}}, DigestAlgorithm::MD5},
  };
  // One read of the file feeds every request. Each returned Hasher is still open, so Finish below
  // gives that request's digest.
  std::vector<Hasher> hashed = HashFileRangesOnce(f, requests);
  ASSERT_EQ(hashed.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    // The reference is the range-by-range reader, so both paths must clip past-the-end ranges and
    // treat empty ranges alike.
    EXPECT_EQ(hashed[i].Finish(), HashFileRanges(f, requests[i].ranges, requests[i].algorithm))
        << i;
  }
  // Overlapping ranges, 0..4 and 3..11, are refused, unlike the past-the-end ranges above.
  EXPECT_THROW_MSG(HashFileRangesOnce(f, {{{{0, 5}, {3, 9}}, DigestAlgorithm::SHA1}}), EElPDFError,
                   "Invalid signature information");
}

TEST(HexTest, UpperCaseDigestText) {
  Hasher h(DigestAlgorithm::SHA1);
  h.Update("abc");
  // Forty hex digits, two per byte of the 20-byte SHA-1 digest, all in upper case.
  EXPECT_EQ(HexUpper(h.Finish()), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// subFilter goes to the handler's SubFilterSetting, and name becomes the suffix of the test name.
struct SignCase {
  int subFilter;
  DigestAlgorithm digest;
  const char* name;
};

class RoundTripTest : public SignedRangesTest, public ::testing::WithParamInterface<SignCase> {
 protected:
  void SetUp() override {
    SignedRangesTest::SetUp();
    // Gives the handler the test certificate and key, so Sign and EstimateSignatureSize find a
    // signer.
    m_handler.CertStorage() = test::TestStore();
    m_handler.SubFilterSetting = GetParam().subFilter;
    m_handler.Digest = GetParam().digest;
  }
  // The Contents value as a PDF holds it: the signature padded with zeros to the placeholder.
  std::string SignPadded() {
    // Estimated before signing: the value must fit the room a placeholder would reserve, and the
    // zero padding after it must not break verification.
    const size_t room = m_handler.EstimateSignatureSize();
    File f = File::Open(m_path, OpenMode::ReadOnly);
    std::string value = m_handler.Sign(f, m_ranges);
    EXPECT_LE(value.size(), room);
    value.resize(room, '\0');
    return value;
  }
  // Checked twice, reading the ranges and with their digest taken beforehand: both must agree.
  bool Verify(const std::string& contents) {
    File f = File::Open(m_path, OpenMode::ReadOnly);
    const bool read = m_handler.Verify(m_handler.SubFilterName(), f, m_ranges, contents,
                                       m_handler.CertificatesDer());
    // The digest is taken separately with the handler's signing algorithm and passed in as a ready
    // Hasher. That path must give the same answer as reading the ranges.
    const std::vector<Hasher> hashed =
        HashFileRangesOnce(f, {{m_ranges, m_handler.SigningDigest()}});
    EXPECT_EQ(m_handler.Verify(m_handler.SubFilterName(), f, m_ranges, contents,
                               m_handler.CertificatesDer(), &hashed[0]),
              read);
    return read;
  }

  TElPDFPublicKeySecurityHandler m_handler;
};

TEST_P(RoundTripTest, PaddedSignatureVerifies) { EXPECT_TRUE(Verify(SignPadded())); }

TEST_P(RoundTripTest, ChangedCoveredByteIsNotValid) {
  const std::string contents = SignPadded();
  // Offset 77 into the second range, a byte that the signature covers.
  Patch(m_ranges[1].first + 77);
  EXPECT_FALSE(Verify(contents));
}

TEST_P(RoundTripTest, ChangedSignatureByteIsNotValid) {
  File f = File::Open(m_path, OpenMode::ReadOnly);
  // Left unpadded, so back() is the signature's own last byte and not a padding zero.
  std::string value = m_handler.Sign(f, m_ranges);
  value.back() = char(value.back() ^ 0x20);  // inside the RSA signature value
  EXPECT_FALSE(Verify(value));
}

TEST_P(RoundTripTest, BytesInTheGapAreNotCovered) {
  const std::string contents = SignPadded();
  // m_ranges[0].second is 1500000, so offset 1500010 lies inside the 4000-byte gap, which no
  // digest reads.
  Patch(m_ranges[0].second + 10);
  EXPECT_TRUE(Verify(contents));
}

INSTANTIATE_TEST_SUITE_P(SubFilters, RoundTripTest,
                         ::testing::Values(SignCase{0, DigestAlgorithm::SHA1, "RsaSha1"},
                                           SignCase{1, DigestAlgorithm::SHA1, "Pkcs7Sha1"},
                                           SignCase{1, DigestAlgorithm::SHA256, "Pkcs7Sha256"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CmsTest, StructureHasTwoSignedAttributesAndEveryCertificate) {
  CertificateStore store = test::TestStore();
  // The test store's certificate plus signer 1's certificate: the CMS must embed both, giving the
  // count of two checked below.
  store.Add(LoadCertificate(test::TestSigner(1).certificateDer));
  Hasher h(DigestAlgorithm::SHA1);
  h.Update("data");
  // Signs a digest computed beforehand, not the data. The result is detached, so the content must
  // be supplied again to verify.
  const std::string der = SignDetachedCms(store, DigestAlgorithm::SHA1, h.Finish());

  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      d2i_CMS_ContentInfo(nullptr, &p, long(der.size())), CMS_ContentInfo_free);
  ASSERT_NE(cms, nullptr);
  // d2i moves p past what it parsed. Landing exactly at the end means no bytes trail the DER.
  EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(der.data() + der.size()));
  EXPECT_EQ(CMS_is_detached(cms.get()), 1);
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  ASSERT_EQ(sk_CMS_SignerInfo_num(signers), 1);
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
  // Exactly two signed attributes, content type and message digest, with no others.
  EXPECT_EQ(CMS_signed_get_attr_count(si), 2);
  EXPECT_GE(CMS_signed_get_attr_by_NID(si, NID_pkcs9_contentType, -1), 0);
  EXPECT_GE(CMS_signed_get_attr_by_NID(si, NID_pkcs9_messageDigest, -1), 0);
  // CMS_get1_certs returns a new stack that holds its own references, so each element is freed
  // along with the stack.
  STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
  EXPECT_EQ(sk_X509_num(certs), 2);
  sk_X509_pop_free(certs, X509_free);

  EXPECT_TRUE(VerifyDetachedCms(der, "data").valid);
  // A one-letter case change in the content must fail the message-digest check.
  EXPECT_FALSE(VerifyDetachedCms(der, "Data").valid);
}

TEST(CmsTest, UnparsableValueIsInvalidPkcs7Data) {
  for (std::string bad : {std::string(), std::string(300, '\0'), std::string("\x30\x82garbage")}) {
    // Input that does not parse throws, instead of returning an invalid result.
    EXPECT_THROW_MSG(VerifyDetachedCms(bad, "data"), EElPDFError, "Invalid PKCS#7 data");
  }
}

// Fuzzer seeds and findings: each either parses and verifies to a result or is invalid data.
TEST(CmsTest, FuzzCorpusReplays) {
  // SEAL_SOURCE_DIR is a string literal, joined here at compile time with the corpus subdirectory.
  const std::filesystem::path corpus = SEAL_SOURCE_DIR "/fuzz/corpus/pkcs7";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string value = test::ReadFile(entry.path().string());
    try {
      // No corpus file signed this content, so any value that parses must come out invalid. A
      // parse failure must carry exactly the invalid-data message.
      EXPECT_FALSE(VerifyDetachedCms(value, "other bytes").valid) << entry.path();
    } catch (const EElPDFError& e) {
      EXPECT_STREQ(e.what(), "Invalid PKCS#7 data");
    }
  }
}

TEST(CmsTest, OpenSslAcceptsOurDetachedSignature) {
  if (!test::HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  test::TempDir dir;
  const std::string data = "covered bytes\r\n%%EOF\r\n";
  test::WriteFile(dir.File("data"), data);
  for (auto algorithm : {DigestAlgorithm::SHA1, DigestAlgorithm::SHA256}) {
    Hasher h(algorithm);
    h.Update(data);
    test::WriteFile(dir.File("sig.der"), SignDetachedCms(test::TestStore(), algorithm, h.Finish()));
    // -noverify skips the certificate chain check, so only the signature and content digest are
    // judged. -binary stops line-ending conversion, which would alter the CRLF bytes of data.
    auto run =
        test::Run({"openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in",
                   dir.File("sig.der"), "-content", dir.File("data"), "-out", dir.File("out")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
}

TEST(HandlerTest, SettingsAndFailures) {
  TElPDFPublicKeySecurityHandler handler;
  // Adobe.PPKLite is the default name until CustomName is set.
  EXPECT_EQ(handler.Name(), "Adobe.PPKLite");
  handler.CustomName = "Custom.Filter";
  EXPECT_EQ(handler.Name(), "Custom.Filter");
  for (const char* sf :
       {"adbe.x509.rsa_sha1", "adbe.pkcs7.detached", "adbe.pkcs7.sha1", "adbe.pkcs7.s3",
        "adbe.pkcs7.s4", "adbe.pkcs7.s5", "ETSI.CAdES.detached", "ETSI.RFC3161"}) {
    EXPECT_TRUE(handler.AcceptsSubFilter(sf)) << sf;
  }
  EXPECT_FALSE(handler.AcceptsSubFilter("adbe.x509.rsa_sha256"));

  // With an empty store there is no signer, not even to size a signature.
  EXPECT_THROW_MSG(handler.EstimateSignatureSize(), EElPDFError, "No signing certificate found");
  handler.CertStorage().Add(LoadCertificate(test::TestSigner().certificateDer));
  // A certificate whose private key was never loaded still gives no signing certificate.
  EXPECT_THROW_MSG(handler.SignDigest(std::string(20, 'x')), EElPDFError,
                   "No signing certificate found");
  handler.SubFilterSetting = 5;
  // A setting with no sub-filter name is refused only when the name is asked for, and the message
  // carries the number.
  EXPECT_THROW_MSG(handler.SubFilterName(), EElPDFError, "Unsupported algorithm: 5");
}

TEST(HandlerTest, RsaSha1PlaceholderAndForeignCertificate) {
  TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = test::TestStore();
  handler.SubFilterSetting = TElPDFPublicKeySecurityHandler::kRsaSha1;
  EXPECT_EQ(handler.EstimateSignatureSize(), 4u + 257u);  // 04 82 01 01 + 257 bytes

  test::TempDir dir;
  test::WriteFile(dir.File("f"), "some covered data");
  File f = File::Open(dir.File("f"), OpenMode::ReadOnly);
  // Bytes 0..3 and 8..16 of the 17-byte file, leaving bytes 4..7 as the gap.
  const ByteRanges ranges{{0, 4}, {8, 9}};
  const std::string value = handler.Sign(f, ranges);
  EXPECT_TRUE(
      handler.Verify("adbe.x509.rsa_sha1", f, ranges, value, {test::TestSigner().certificateDer}));
  // Signer 1's certificate has a different public key, so the same value fails.
  EXPECT_FALSE(
      handler.Verify("adbe.x509.rsa_sha1", f, ranges, value, {test::TestSigner(1).certificateDer}));
  // Garbage on the raw RSA path yields false, while the CMS path below throws for a value it
  // cannot parse.
  EXPECT_FALSE(handler.Verify("adbe.x509.rsa_sha1", f, ranges, "garbage", {}));
  // A raw RSA value is no CMS value.
  EXPECT_THROW_MSG(handler.Verify("adbe.pkcs7.sha1", f, ranges, value, {}), EElPDFError,
                   "Invalid PKCS#7 data");
}

// adbe.pkcs7.sha1: the CMS value carries the SHA-1 digest of the byte ranges as its content.
TEST(HandlerTest, Pkcs7Sha1SignsTheDigestOfTheRanges) {
  test::TempDir dir;
  test::WriteFile(dir.File("f"), "some covered data");
  File f = File::Open(dir.File("f"), OpenMode::ReadOnly);
  const ByteRanges ranges{{0, 4}, {8, 9}};
  // Builds a CMS with OpenSSL directly, with the content embedded rather than detached. The
  // handler must therefore compare the embedded content with its own digest of the ranges.
  auto sign = [](const std::string& content) {
    const std::string& certDer = test::TestSigner().certificateDer;
    const std::string& keyDer = test::TestSigner().privateKeyDer;
    const unsigned char* c = reinterpret_cast<const unsigned char*>(certDer.data());
    const unsigned char* k = reinterpret_cast<const unsigned char*>(keyDer.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &c, long(certDer.size())),
                                                     X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_AutoPrivateKey(nullptr, &k, long(keyDer.size())), EVP_PKEY_free);
    BIO* in = BIO_new_mem_buf(content.data(), int(content.size()));
    // CMS_BINARY keeps the content bytes exactly as given.
    CMS_ContentInfo* cms = CMS_sign(cert.get(), key.get(), nullptr, in, CMS_BINARY);
    BIO_free(in);
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    std::string out(reinterpret_cast<char*>(der), size_t(n));
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    return out;
  };
  TElPDFPublicKeySecurityHandler handler;
  const std::string digest = HashFileRanges(f, ranges, DigestAlgorithm::SHA1);
  EXPECT_TRUE(handler.Verify("adbe.pkcs7.sha1", f, ranges, sign(digest), {}));
  // Widening the first range to 5 bytes changes the digest, so the embedded one no longer matches.
  EXPECT_FALSE(handler.Verify("adbe.pkcs7.sha1", f, {{0, 5}, {8, 9}}, sign(digest), {}));
  // The raw data as content fails, since the handler expects the digest of the ranges.
  EXPECT_FALSE(handler.Verify("adbe.pkcs7.sha1", f, ranges, sign("some covered data"), {}));
}

// A test time-stamp client that returns a fixed five-byte token and claims 100 bytes per token;
// setting fail makes Timestamp throw.
class FakeTsp : public TElPDFTSPClient {
 public:
  bool fail = false;
  std::string Timestamp(DigestAlgorithm, std::string_view) override {
    if (fail) throw std::runtime_error("no time-stamp authority");
    return std::string("\x30\x03\x02\x01\x07", 5);
  }
  size_t EstimatedTokenSize() const override { return 100; }
};

TEST(HandlerTest, TimestampTokenTravelsWithTheSignature) {
  TElPDFPublicKeySecurityHandler handler;
  handler.CertStorage() = test::TestStore();
  FakeTsp tsp;
  const size_t plain = handler.EstimateSignatureSize();
  handler.TSPClient = &tsp;
  // Attaching a client grows the estimate by exactly its EstimatedTokenSize.
  EXPECT_EQ(handler.EstimateSignatureSize(), plain + 100);

  test::TempDir dir;
  test::WriteFile(dir.File("f"), "covered");
  File f = File::Open(dir.File("f"), OpenMode::ReadOnly);
  const ByteRanges ranges{{0, 7}};
  EXPECT_TRUE(handler.Verify("adbe.pkcs7.detached", f, ranges, handler.Sign(f, ranges), {}));
  // The handler keeps the tokens from its last Sign, so they can be inspected here.
  EXPECT_THAT(handler.TimestampTokens(),
              ::testing::ElementsAre(std::string("\x30\x03\x02\x01\x07", 5)));

  tsp.fail = true;
  // By default a time-stamp failure stops signing, passing on the client's own exception.
  EXPECT_THROW(handler.Sign(f, ranges), std::runtime_error);
  handler.IgnoreTimestampFailure = true;
  EXPECT_TRUE(handler.Verify("adbe.pkcs7.detached", f, ranges, handler.Sign(f, ranges), {}));
  // With failures ignored, the signature is still made without a token, and the token from the
  // earlier Sign is gone.
  EXPECT_TRUE(handler.TimestampTokens().empty());
}

TEST(KeysTest, Pkcs12WithPasswordAndRawDigestSignatures) {
  test::TempDir dir;
  test::WriteTestPkcs12(dir.File("id.p12"), "s3cret");
  CertificateStore store;
  EXPECT_THROW(store.LoadPkcs12(platform::ReadWholeFile(dir.File("id.p12")), "wrong"),
               ECryptoError);
  store.LoadPkcs12(platform::ReadWholeFile(dir.File("id.p12")), "s3cret");
  // The PKCS#12 brings one certificate together with its key, so that certificate is the signer at
  // index 0.
  ASSERT_EQ(store.Count(), 1u);
  EXPECT_EQ(store.SigningIndex(), 0);
  EXPECT_EQ(store.Der(0), test::TestSigner().certificateDer);

  KeyPtr pub = CertificatePublicKey(store.Certificate(0));
  Hasher h(DigestAlgorithm::SHA256);
  h.Update("record");
  const std::string digest = h.Finish();
  // SignPkcs1Digest takes a digest already computed, so verifying needs the same algorithm and the
  // same digest bytes.
  const std::string sig = SignPkcs1Digest(*store.PrivateKey(0), DigestAlgorithm::SHA256, digest);
  EXPECT_TRUE(VerifyPkcs1Digest(*pub, DigestAlgorithm::SHA256, digest, sig));
  // SHA-1 over 20 of the bytes fails, because the PKCS#1 encoding signs the algorithm identifier
  // along with the digest.
  EXPECT_FALSE(VerifyPkcs1Digest(*pub, DigestAlgorithm::SHA1, digest.substr(0, 20), sig));
  EXPECT_FALSE(VerifyPkcs1Digest(*pub, DigestAlgorithm::SHA256, std::string(32, 'x'), sig));
}

TEST(KeysTest, PemCertificatesAndEncryptedKey) {
  if (!test::HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  test::TempDir dir;
  // The script writes demo-key.pem, demo-cert.pem and demo.p12 under password pw into the
  // directory, as the reads below need.
  auto run = test::Run({SEAL_SOURCE_DIR "/scripts/make-demo-key.sh", dir.Path().string(), "pw"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Re-encrypts the demo key under kpw with AES-256, so the passphrase path of LoadPrivateKey is
  // tested.
  auto run2 = test::Run({"openssl", "pkey", "-in", dir.File("demo-key.pem"), "-aes256", "-passout",
                         "pass:kpw", "-out", dir.File("enc.pem")});
  ASSERT_EQ(run2.exitCode, 0) << run2.err;

  CertificateStore store;
  store.Add(LoadCertificate(test::ReadFile(dir.File("demo-cert.pem"))));
  EXPECT_THROW(LoadPrivateKey(test::ReadFile(dir.File("enc.pem")), "bad"), ECryptoError);
  store.SetPrivateKey(LoadPrivateKey(test::ReadFile(dir.File("enc.pem")), "kpw"));
  EXPECT_EQ(store.SigningIndex(), 0);
  // The test signer's key does not belong to the demo certificate, so the store refuses it.
  EXPECT_THROW(store.SetPrivateKey(LoadPrivateKey(test::TestSigner().privateKeyDer)), ECryptoError);

  CertificateStore fromP12;
  fromP12.LoadPkcs12(platform::ReadWholeFile(dir.File("demo.p12")), "pw");
  // The same certificate comes byte for byte through PKCS#12 and through PEM.
  EXPECT_EQ(fromP12.Der(0), store.Der(0));
}

}  // namespace
}  // namespace seal::engine
