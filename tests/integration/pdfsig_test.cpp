// Independent judges of our PDF signatures: poppler's pdfsig checks what we write, and our
// check must accept what another signing tool writes.
#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/errors.h"
#include "engine/security_handler.h"
#include "engine/signature.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_pki.h"
#include "test_util.h"

namespace seal::engine {
namespace {

using test::SignOptions;

// The line pdfsig prints for a signature it accepts. Each block of a report is searched for it.
const char kValid[] = "Signature Validation: Signature is Valid.";

// pdfsig's report, one block per signature.
std::vector<std::string> PdfSigBlocks(const std::string& path) {
  test::RunResult r = test::Run({"pdfsig", path});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> blocks;
  // Each block runs from one "Signature #" marker to the next; the last block takes the rest of
  // the output, because substr with npos reads to the end. With markers at 10 and 200, the blocks
  // are [10,200) and [200,end).
  size_t at = r.out.find("Signature #");
  while (at != std::string::npos) {
    // The search begins one past the current marker so that it finds the next marker, not the same
    // one again.
    size_t next = r.out.find("Signature #", at + 1);
    blocks.push_back(r.out.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  return blocks;
}

class PdfSigTest : public ::testing::Test {
 protected:
  // Each test signs its own copy of the sample in a fresh temporary directory. Everything is
  // skipped when pdfsig is missing, since it is the judge.
  void SetUp() override {
    if (!test::HaveTool("pdfsig")) GTEST_SKIP() << "pdfsig not installed";
    path = dir.File("doc.pdf");
    test::CopySample(path);
  }
  test::TempDir dir;
  std::string path;
};

// subFilter and certification are copied into SignOptions. classicTable first makes qpdf rewrite
// the sample without object streams, so the signature is appended to a file with a classic
// cross-reference table.
struct Variant {
  const char* name;
  int subFilter;
  bool certification;
  bool classicTable;
};

class PdfSigVariantTest : public PdfSigTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(PdfSigVariantTest, SignatureIsValidAndCoversTheDocument) {
  const Variant& v = GetParam();
  if (v.classicTable) {
    if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    const std::string classic = dir.File("classic.pdf");
    ASSERT_EQ(test::Run({"qpdf", "--object-streams=disable", path, classic}).exitCode, 0);
    // From here on, signing and every check use the rewritten file instead of the sample copy.
    path = classic;
  }
  SignOptions o;
  o.subFilter = v.subFilter;
  o.certification = v.certification;
  test::SignPdf(path, o);
  std::vector<std::string> blocks = PdfSigBlocks(path);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_NE(blocks[0].find(kValid), std::string::npos) << blocks[0];
  // The byte ranges must reach the end of the file, meaning the signature covers everything
  // written.
  EXPECT_NE(blocks[0].find("Total document signed"), std::string::npos) << blocks[0];
  // qpdf is optional in this test, so its structural check runs only when the tool is present.
  if (test::HaveTool("qpdf")) {
    test::RunResult check = test::Run({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PdfSigVariantTest,
                         ::testing::Values(Variant{"pkcs7", 1, false, false},
                                           Variant{"certification", 1, true, false},
                                           Variant{"classic_table", 1, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PdfSigTest, SecondSignatureAndLaterUpdateKeepEarlierSignaturesValid) {
  test::SignPdf(path);
  SignOptions second;
  // The second signature is made with signer set to 1, so the two signatures do not come from the
  // same signer setting.
  second.signer = 1;
  test::SignPdf(path, second);
  std::vector<std::string> blocks = PdfSigBlocks(path);
  ASSERT_EQ(blocks.size(), 2u);
  for (const std::string& b : blocks) EXPECT_NE(b.find(kValid), std::string::npos) << b;
  // pdfsig reports in file order. The first signature covers only its own revision once the second
  // is appended, while the last one still reaches the end of the file.
  EXPECT_NE(blocks[0].find("Not total document signed"), std::string::npos) << blocks[0];
  EXPECT_NE(blocks[1].find("Total document signed"), std::string::npos) << blocks[1];

  // After a plain appended update, neither signature covers the whole file, but both must still
  // verify over the ranges they sign.
  test::AppendPlainUpdate(path);
  blocks = PdfSigBlocks(path);
  ASSERT_EQ(blocks.size(), 2u);
  for (const std::string& b : blocks) {
    EXPECT_NE(b.find(kValid), std::string::npos) << b;
    EXPECT_NE(b.find("Not total document signed"), std::string::npos) << b;
  }
}

// Straddle and multi-page seals put many signed widgets, each with its own picture, into one
// save: every one must verify, and every compressed stream must decode.
TEST_F(PdfSigTest, ManySignaturesWithPicturesInOneSaveAreEachValid) {
  constexpr int kSignatures = 12;
  engine::TElPDFPublicKeySecurityHandler handler;
  // The test store goes on one handler, which all twelve signatures point at.
  handler.CertStorage() = test::TestStore();
  {
    auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    TElPDFDocument doc;
    doc.Open(file);
    doc.compress = true;
    for (int i = 0; i < kSignatures; ++i) {
      // AddSignature gives an index, and Signature turns it into the entry to fill in.
      TElPDFSignature& sig = doc.Signature(doc.AddSignature());
      sig.kind = EntryKind::Signature;
      sig.handler = &handler;
      sig.operationKind = 3;
      // A fixed signing time, so every run signs with the same time value.
      sig.signingTime = {2024, 5, 6, 7, 8, 9};
      sig.widget.appearanceMode = 2;
      sig.widget.autoSize = false;
      sig.widget.autoPosition = false;
      // Widget i starts at 20 + 30i and is 8 + i wide, so it ends before the next one starts. For
      // i = 11, it spans 350 to 369, and no widget reaches 30 wide.
      sig.widget.x = 20 + 30 * i;
      sig.widget.y = 100;
      sig.widget.width = 8 + i;
      sig.widget.height = 60;
      // Strips of different widths and colours, as a straddle seal cuts them.
      sig.widget.imageData = test::MakeBmp24(8 + i, 60, 96, [i](int x, int y) {
        // Pixels where (x + y) is a multiple of 5 are white. Every other pixel is (20i, 9x, 4y);
        // for i = 2, x = 1, y = 1 that gives (40, 9, 4).
        return (x + y) % 5 == 0 ? test::Color{255, 255, 255}
                                : test::Color{uint8_t(20 * i), uint8_t(x * 9), uint8_t(y * 4)};
      });
    }
    // All twelve signatures go out in this single save, so each one is expected to cover the whole
    // file that results.
    doc.Close(true);
  }
  std::vector<std::string> blocks = PdfSigBlocks(path);
  ASSERT_EQ(blocks.size(), size_t(kSignatures));
  for (const std::string& b : blocks) {
    EXPECT_NE(b.find(kValid), std::string::npos) << b;
    EXPECT_NE(b.find("Total document signed"), std::string::npos) << b;
  }
  if (test::HaveTool("qpdf")) {
    test::RunResult check = test::Run({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
}

// pdfsig does not judge adbe.x509.rsa_sha1, so openssl checks the raw RSA signature over the
// bytes the ranges cover with the key of the embedded certificate.
TEST_F(PdfSigTest, RsaSha1SignatureVerifiesWithOpenssl) {
  if (!test::HaveTool("openssl")) GTEST_SKIP() << "openssl not installed";
  SignOptions o;
  // subFilter 0 is the form the comment above names; pdfsig cannot judge it, so openssl does.
  o.subFilter = 0;
  test::SignPdf(path, o);
  const std::string bytes = test::ReadFile(path);
  std::string value, cert, data;
  {
    auto f = platform::File::Open(path, platform::OpenMode::ReadOnly);
    TElPDFDocument doc;
    doc.Open(f);
    const TElPDFSignature& s = *doc.LoadedSignatures().at(0);
    // The value is unwrapped from the Contents string into the raw signature bytes that openssl is
    // given.
    ASSERT_TRUE(TryDecodeOctetString(s.contents, value));
    ASSERT_EQ(s.certs.size(), 1u);
    cert = s.certs[0];
    // The signed data is the file's bytes over each range, taken in order and joined. This is
    // exactly what the signature was computed over.
    for (const auto& [offset, length] : s.byteRanges)
      data += bytes.substr(size_t(offset), size_t(length));
    // The last range must end at the file's last byte.
    EXPECT_EQ(s.byteRanges.back().first + s.byteRanges.back().second, int64_t(bytes.size()));
  }
  test::WriteFile(dir.File("sig.bin"), value);
  test::WriteFile(dir.File("data.bin"), data);
  test::WriteFile(dir.File("cert.der"), cert);
  // openssl needs the certificate's public key as PEM, so it is taken out of the DER certificate
  // first.
  ASSERT_EQ(test::Run({"openssl", "x509", "-inform", "DER", "-in", dir.File("cert.der"), "-pubkey",
                       "-noout", "-out", dir.File("pub.pem")})
                .exitCode,
            0);
  test::RunResult r = test::Run({"openssl", "dgst", "-sha1", "-verify", dir.File("pub.pem"),
                                 "-signature", dir.File("sig.bin"), dir.File("data.bin")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Verified OK"), std::string::npos) << r.out;
}

// A signature made by podofosign: ours must accept it, and refuse it once a signed byte or the
// signature value changes.
class ForeignSignatureTest : public ::testing::Test {
 protected:
  // The test identity's certificate and key are written as PEM files for podofosign. It then signs
  // a copy of the sample with SHA-256, giving a signature this engine did not make.
  void SetUp() override {
    if (!test::HaveTool("podofosign")) GTEST_SKIP() << "podofosign not installed";
    const test::TestIdentity& id = test::TestSigner();
    test::WriteFile(dir.File("cert.pem"), test::Pem("CERTIFICATE", id.certificateDer));
    test::WriteFile(dir.File("key.pem"),
                    test::Pem("RSA PRIVATE KEY", id.privateKeyDer));  // i2d_PrivateKey form
    test::CopySample(dir.File("in.pdf"));
    path = dir.File("foreign.pdf");
    test::RunResult r =
        test::Run({"podofosign", "-in", dir.File("in.pdf"), "-out", path, "-cert",
                   dir.File("cert.pem"), "-pkey", dir.File("key.pem"), "-digest", "SHA256"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  // Our verdict on the file's only signature (an exception counts as not valid).
  bool Valid(const std::string& file) {
    auto f = platform::File::Open(file, platform::OpenMode::ReadOnly);
    TElPDFDocument doc;
    doc.Open(f);
    // Any count other than one is treated as not valid, as are engine errors. A refusal must also
    // carry a reason.
    if (doc.LoadedSignatures().size() != 1) return false;
    try {
      SignatureCheck c = CheckSignature(doc, *doc.LoadedSignatures()[0]);
      EXPECT_TRUE(c.valid || !c.reason.empty());
      return c.valid;
    } catch (const EElPDFError&) {
      return false;
    }
  }

  test::TempDir dir;
  std::string path;
};

TEST_F(ForeignSignatureTest, AcceptedAsWrittenAndRefusedWhenChanged) {
  EXPECT_TRUE(Valid(path));
  const std::string bytes = test::ReadFile(path);
  // rfind takes the last /Contents in the file. The signature value is the hex string that opens
  // at the next '<'.
  const size_t contents = bytes.rfind("/Contents");
  const size_t hex = bytes.find('<', contents);
  ASSERT_NE(hex, std::string::npos);

  std::string signedByte = bytes;
  // This flips the lowest bit of the digit after "%PDF-1.", for example turning '7' into '6'. The
  // byte lies inside the first signed range, so the digest no longer matches.
  signedByte[bytes.find("%PDF-1.") + 7] ^= 1;
  test::WriteFile(dir.File("byte.pdf"), signedByte);
  EXPECT_FALSE(Valid(dir.File("byte.pdf")));

  // A digit inside the value, past the certificates, where the signature bits sit.
  std::string value = bytes;
  const size_t end = value.find('>', hex);
  // The hex value is padded with trailing '0' digits. last is the final non-pad digit: in
  // "...3f9e000>" it points at 'e'. Stepping back 8 more stays inside the value.
  const size_t last = value.find_last_not_of('0', end - 1);
  // The digit becomes 'a', or 'b' if it was already a or A, so it always changes and stays a hex
  // digit.
  value[last - 8] = value[last - 8] == 'a' || value[last - 8] == 'A' ? 'b' : 'a';
  test::WriteFile(dir.File("value.pdf"), value);
  EXPECT_FALSE(Valid(dir.File("value.pdf")));
}

}  // namespace
}  // namespace seal::engine
