// The query exports: the digest callers sign, the counts, signature checks, and a file held
// by another writer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "PdfSealMerge.h"
#include "merge_fixture.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_util.h"

namespace seal::test {
namespace {

// SHA-1 of the bytes as 40 uppercase hex characters, two per digest byte, the form FileHash
// writes.
std::string Sha1Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha1(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// The digest as a caller sees it: 41 bytes whose last one must stay as it was.
struct Digest {
  int result = -1;
  std::string text;
  char last = 0;
};
// Fills all 41 bytes with '#' first, so any byte FileHash leaves alone still reads '#': text is
// the first 40, last the 41st, which every test expects untouched.
Digest Hash(const std::string& path) {
  char buffer[41];
  std::memset(buffer, '#', sizeof buffer);
  Digest d;
  d.result = ::FileHash(path.c_str(), buffer);
  d.text.assign(buffer, 40);
  d.last = buffer[40];
  return d;
}

const std::string kPicture = SealPictureHex(80, 40);

TEST(FileHash, UnsealedFileIsHashedWhole) {
  TempDir dir;
  const std::string path = dir.File("a.pdf");
  WriteFile(path, A4Pdf(1));
  Digest d = Hash(path);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.text, Sha1Hex(ReadFile(path)));
  EXPECT_EQ(d.last, '#');
}

// MergeSeal records the original size as SignSize and AdobeMerge then appends more, yet the digest
// still covers exactly the original bytes, stopping at the first seal's SignSize.
TEST(FileHash, SealedFileIsHashedUpToTheFirstSealsSignSize) {
  TempDir dir;
  const std::string path = dir.File("a.pdf");
  const std::string original = A4Pdf(2);
  WriteFile(path, original);
  const std::string seal =
      Description64({SealXml(R"(sealID="S" pn="1" x="1" y="1" w="80" h="40")", kPicture)});
  ASSERT_EQ(::MergeSeal(path.c_str(), seal.c_str()), 0);
  ASSERT_EQ(::AdobeMerge(path.c_str(), "SGVsbG8="), 0);
  Digest d = Hash(path);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.text, Sha1Hex(original));
  EXPECT_EQ(d.last, '#');
}

// One page whose form has one field carrying both a seal record and /FT /Sig.
std::string SealAndSigFieldPdf(const std::string& record) {
  // Writes the record as uppercase hex, two characters per byte, to fill the /VQTSign hex string
  // of field 4.
  std::string hex;
  for (unsigned char c : record) {
    static const char kHex[] = "0123456789ABCDEF";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return BuildPdf(
      "%PDF-1.4\n"
      "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]>>>>\nendobj\n"
      "{{obj 2}}\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
      "{{obj 3}}\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Annots[4 0 R]>>\nendobj\n"
      "{{obj 4}}\n<</Type/Annot/Subtype/Widget/FT/Sig/T(S1)/Rect[0 0 10 10]/P 3 0 R/V 5 0 R"
      "/VQTSign<" +
      hex +
      ">>>\nendobj\n"
      "{{obj 5}}\n<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached"
      "/ByteRange[0 10 20 10]/Contents<00>>>\nendobj\n"
      "{{xref}}trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n");
}

// Field 4 has /FT /Sig and a /V signature dictionary but also a record, and counts as a seal, not
// a signature; VerifySign answers 1 as for nothing to verify, and the digest covers the first 100
// bytes, the record's SignSize.
TEST(Queries, AFieldWithARecordIsASealEvenWhenItSaysSig) {
  TempDir dir;
  const std::string path = dir.File("a.pdf");
  const std::string pdf = SealAndSigFieldPdf("<root><VQTSign SignSize=\"100\"/></root>");
  WriteFile(path, pdf);
  EXPECT_EQ(::GetSealCount(path.c_str()), 1);
  EXPECT_EQ(::GetSignCount(path.c_str()), 0);
  EXPECT_EQ(::VerifySign(path.c_str(), 0), 1);
  EXPECT_EQ(Hash(path).text, Sha1Hex(pdf.substr(0, 100)));

  // A record that is no XML document answers 1 and leaves the buffer alone.
  WriteFile(path, SealAndSigFieldPdf("<!-- no root -->"));
  Digest d = Hash(path);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.text, std::string(40, '#'));
}

// A straddle over groups of 5 on a 5-page file adds five annotations but one seal; a separate call
// adds a second seal, and neither counts as a signature.
TEST(Queries, SealCountsOneStraddleOnceAndSeparateCallsEach) {
  TempDir dir;
  const std::string path = dir.File("a.pdf");
  WriteFile(path, A4Pdf(5));
  const std::string straddle = Description64({SealXml(
      R"(sealID="ST" OpType="3" sealMultPage="5" sealMultPageOddEven="0" pn="1" x="0" y="9")",
      kPicture)});
  ASSERT_EQ(::MergeSeal(path.c_str(), straddle.c_str()), 0);
  EXPECT_EQ(ReadSealAnnots(path).size(), 5u);
  EXPECT_EQ(::GetSealCount(path.c_str()), 1);
  const std::string single =
      Description64({SealXml(R"(sealID="S2" pn="2" x="1" y="1" w="80" h="40")", kPicture)});
  ASSERT_EQ(::MergeSeal(path.c_str(), single.c_str()), 0);
  EXPECT_EQ(::GetSealCount(path.c_str()), 2);
  EXPECT_EQ(::GetSignCount(path.c_str()), 0);
}

// Indexes 0 and 1 answer 1 when there is no signature; with two signatures indexes 0, 1 and 2
// answer 0, and only 3 gives the failure value 2.
TEST(VerifySign, AnswersPerSignatureAndFailsBeyondTheCount) {
  TempDir dir;
  const std::string path = dir.File("a.pdf");
  WriteFile(path, A4Pdf(1));
  EXPECT_EQ(::VerifySign(path.c_str(), 0), 1);  // nothing to verify
  EXPECT_EQ(::VerifySign(path.c_str(), 1), 1);
  SignPdf(path);
  SignOptions second;
  second.signer = 1;
  SignPdf(path, second);
  EXPECT_EQ(::GetSignCount(path.c_str()), 2);
  EXPECT_EQ(::VerifySign(path.c_str(), 0), 0);
  EXPECT_EQ(::VerifySign(path.c_str(), 1), 0);
  EXPECT_EQ(::VerifySign(path.c_str(), 2), 0);
  EXPECT_EQ(::VerifySign(path.c_str(), 3), 2);
}

// Needs a second process held mid-way; the Windows share modes have their own test.
#ifndef _WIN32
TEST(Queries, AFileAnotherProcessHoldsForWritingGivesTheFailureValue) {
  TempDir dir;
  const std::string path = dir.File("a.pdf");
  WriteFile(path, A4Pdf(1));
  const std::string before = ReadFile(path);
  // The child opens the file with ReadWriteDenyWrite and pauses while holding it; meanwhile
  // FileHash and VerifySign give 2 and leave the buffer alone, both counts give 0, MergeSeal gives
  // 2 and AdobeMerge 1.
  PausedChild holder([&](const auto& pause) {
    auto held = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    pause();
  });

  Digest d = Hash(path);
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.text, std::string(40, '#'));
  EXPECT_EQ(::GetSignCount(path.c_str()), 0);
  EXPECT_EQ(::GetSealCount(path.c_str()), 0);
  EXPECT_EQ(::VerifySign(path.c_str(), 0), 2);
  const std::string seal =
      Description64({SealXml(R"(pn="1" x="1" y="1" w="80" h="40")", kPicture)});
  EXPECT_EQ(::MergeSeal(path.c_str(), seal.c_str()), 2);
  EXPECT_EQ(::AdobeMerge(path.c_str(), "SGVsbG8="), 1);

  // Release lets the child finish and returns its exit status; the file must then hold its
  // original bytes and hash normally again.
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Hash(path).result, 0);  // free again
}
#endif

}  // namespace
}  // namespace seal::test
