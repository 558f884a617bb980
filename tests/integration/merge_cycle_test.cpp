// The merge library as a caller drives it, loaded at run time, with outside tools as judges:
// openssl checks the caller's signature over the digested prefix, qpdf the structure, pdftoppm
// what the pages show.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "engine/packet_codec.h"
#include "engine/pdf_file.h"
#include "engine/pdf_objects.h"
#include "merge_fixture.h"
#include "output_judge.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_pki.h"
#include "test_util.h"

namespace seal::test {
namespace {

// Loads the merge library with dlopen and calls its exports through dlsym as an outside caller
// would; each wrapper passes C strings and returns the library's int result, which these tests
// expect to be 0 on success.
class MergeLibrary {
 public:
  // RTLD_NOW resolves every symbol at load, so a broken library fails here with dlerror's text,
  // and RTLD_LOCAL keeps its symbols out of later lookups.
  MergeLibrary() : m_handle(dlopen(SEAL_MERGE_LIB, RTLD_NOW | RTLD_LOCAL)) {
    if (!m_handle) throw std::runtime_error(dlerror());
  }
  // Function pointers fetched through Get may no longer be usable once the handle is closed.
  ~MergeLibrary() { dlclose(m_handle); }
  int FileHash(const std::string& path, std::string& digest) {
    // 41 zeroed bytes leave room for 40 characters and a terminator, so the copy into digest
    // always ends.
    char buffer[41] = {0};
    const int r = Get<int32_t(const char*, char*)>("FileHash")(path.c_str(), buffer);
    digest = buffer;
    return r;
  }
  int MergeSeal(const std::string& path, const std::string& d64) {
    return Get<int32_t(const char*, const char*)>("MergeSeal")(path.c_str(), d64.c_str());
  }
  int GetSealCount(const std::string& path) {
    return Get<int32_t(const char*)>("GetSealCount")(path.c_str());
  }

 private:
  template <class F>
  F* Get(const char* name) {
    auto* f = reinterpret_cast<F*>(dlsym(m_handle, name));
    if (!f) throw std::runtime_error(name);
    return f;
  }
  void* m_handle;
};

// RSA PKCS#1 v1.5 over SHA-1 of the bytes, with the test signer's key.
std::string SignSha1(const std::string& bytes) {
  // d2i_AutoPrivateKey works out the key type from the DER itself.
  const std::string& der = TestSigner().privateKeyDer;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_AutoPrivateKey(nullptr, &p, long(der.size())), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t n = 0;
  // A first EVP_DigestSign with a null output only sets n to the largest possible signature size.
  if (!key || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size()) != 1)
    throw std::runtime_error("signing failed");
  std::string sig(n, '\0');
  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                 reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The second call has set n to the actual length.
  sig.resize(n);
  return sig;
}

std::string OneLine(std::string b64) {
  // Base64 text may carry line breaks, while the seal XML takes the value on one line.
  std::erase(b64, '\r');
  std::erase(b64, '\n');
  return b64;
}

TEST(MergeCycle, DigestSignSealAndTheSignatureStillCoversThePrefix) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
  MergeLibrary lib;
  TempDir dir;
  const std::string path = dir.File("doc.pdf");
  const std::string original = A4Pdf(2);
  WriteFile(path, original);

  std::string digest;
  ASSERT_EQ(lib.FileHash(path, digest), 0);
  // The caller signs the whole original file, which is later checked as the SignSize-byte prefix
  // of the merged one.
  const std::string signdat = OneLine(Base64(SignSha1(original)));
  const std::string cert = OneLine(Base64(TestSigner().certificateDer));
  const std::string d64 = Description64(
      {SealXml(R"(sealID="S1" sealUser="Tester" time="2024-05-06 07:08:09" pn="1" x="100" y="200" )"
               R"(w="80" h="40")",
               SealPictureHex(80, 40), signdat, cert)});
  ASSERT_EQ(lib.MergeSeal(path, d64), 0);
  ExpectSoundUpdate(original, path);
  EXPECT_EQ(lib.GetSealCount(path), 1);
  std::string after;
  ASSERT_EQ(lib.FileHash(path, after), 0);
  // The digest taken before merging must be unchanged after it.
  EXPECT_EQ(after, digest);

  // openssl verifies the stored Signdat against the stored Cert over the first SignSize bytes.
  auto annots = ReadSealAnnots(path);
  ASSERT_EQ(annots.size(), 1u);
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(annots[0].record.c_str()));
  pugi::xml_node r = xml.child("root").child("VQTSign");
  // SignSize comes from the stored record and must equal the length of the file before merging.
  const size_t signSize = std::stoul(r.attribute("SignSize").value());
  EXPECT_EQ(signSize, original.size());
  // Only the first SignSize bytes of the merged file go to openssl, so they must still be exactly
  // what was signed.
  WriteFile(dir.File("prefix.bin"), ReadFile(path).substr(0, signSize));
  WriteFile(dir.File("sig.bin"), engine::DecodeText(r.child_value("Signdat")));
  WriteFile(dir.File("cert.pem"), Pem("CERTIFICATE", engine::DecodeText(r.child_value("Cert"))));
  // openssl x509 -pubkey extracts the public key from the stored certificate for dgst -verify.
  RunResult pub = test::Run({"openssl", "x509", "-pubkey", "-noout", "-in", dir.File("cert.pem")});
  ASSERT_EQ(pub.exitCode, 0) << pub.err;
  WriteFile(dir.File("pub.pem"), pub.out);
  RunResult verify = test::Run({"openssl", "dgst", "-sha1", "-verify", dir.File("pub.pem"),
                                "-signature", dir.File("sig.bin"), dir.File("prefix.bin")});
  // openssl dgst -verify exits 0 only when the signature matches.
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}

// Pages 1 and 2 inherit MediaBox and Rotate 90 from the root node (page 2 through an
// intermediate node); page 3 overrides Rotate with 0.
std::string InheritedPagesPdf() {
  // All three pages share content stream 7, which fills 0 0 595 842 with blue.
  return BuildPdf(
      "%PDF-1.4\n"
      "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
      "{{obj 2}}\n<</Type/Pages/Kids[3 0 R 4 0 R 6 0 R]/Count 3/MediaBox[0 0 595 842]"
      "/Rotate 90>>\nendobj\n"
      "{{obj 3}}\n<</Type/Page/Parent 2 0 R/Contents 7 0 R>>\nendobj\n"
      "{{obj 4}}\n<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 1>>\nendobj\n"
      "{{obj 5}}\n<</Type/Page/Parent 4 0 R/Contents 7 0 R>>\nendobj\n"
      "{{obj 6}}\n<</Type/Page/Parent 2 0 R/Rotate 0/Contents 7 0 R>>\nendobj\n"
      "{{obj 7}}\n<</Length {{len}}>>stream\n0 0 1 rg 0 0 595 842 re f\nendstream\nendobj\n"
      "{{xref}}trailer\n<</Size 8/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n");
}

// Three pages and a form with one text field whose widget sits on page 1.
std::string FormPdf() {
  // The field's widget points to object 3 with /P, which is the first page, and the AcroForm lists
  // that one field, so FieldCount starts at 1.
  return BuildPdf(
      "%PDF-1.4\n"
      "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[6 0 R]/DA(/Helv 0 Tf 0 g)>>>>"
      "\nendobj\n"
      "{{obj 2}}\n<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3/MediaBox[0 0 595 842]>>\n"
      "endobj\n"
      "{{obj 3}}\n<</Type/Page/Parent 2 0 R/Annots[6 0 R]>>\nendobj\n"
      "{{obj 4}}\n<</Type/Page/Parent 2 0 R>>\nendobj\n"
      "{{obj 5}}\n<</Type/Page/Parent 2 0 R>>\nendobj\n"
      "{{obj 6}}\n<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/V(Ada)/Rect[50 50 200 70]"
      "/P 3 0 R>>\nendobj\n"
      "{{xref}}trailer\n<</Size 7/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n");
}

// Counts the entries of the catalog's AcroForm Fields array, returning 0 when there is no form or
// no Fields entry.
int FieldCount(const std::string& path) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TPDFFile pdf;
  pdf.Open(file);
  auto* form = pdf.Root()->LookupAs<engine::TPDFDictionary>("AcroForm");
  auto* fields = form ? form->LookupAs<engine::TPDFArray>("Fields") : nullptr;
  return fields ? int(fields->Count()) : 0;
}

// make writes the starting file at the given path; fieldsBefore is its form field count before
// merging.
struct Layout {
  const char* name;
  std::function<void(const std::string& path)> make;
  int fieldsBefore;
  int firstStripTop;  // Rect y2 of the strip on page 1: the top edge when page 1 is turned 90
};

// The straddle strip spans y 421 to 421 + 40 = 461 on an upright page, while the rotated layout
// expects 842, the page height.
const Layout kLayouts[] = {
    {"CrossReferenceStreams",
     [](const std::string& path) {
       WriteFile(path + ".in", A4Pdf(3));
       // qpdf rewrites the plain PDF with object streams, which also needs a cross-reference
       // stream.
       RunResult r = Run({"qpdf", "--object-streams=generate", path + ".in", path});
       if (r.exitCode != 0) throw std::runtime_error(r.err);
     },
     0, 461},
    {"SeveralRevisions",
     [](const std::string& path) {
       WriteFile(path, A4Pdf(3));
       AppendPlainUpdate(path);
       AppendPlainUpdate(path);
     },
     0, 461},
    {"RotatedAndInheritedPages",
     [](const std::string& path) { WriteFile(path, InheritedPagesPdf()); }, 0, 842},
    {"ExistingForm", [](const std::string& path) { WriteFile(path, FormPdf()); }, 1, 461},
};

class Layouts : public testing::TestWithParam<Layout> {};

// The single seal goes on page 2; the straddle seal groups all three pages (sealMultPage 3,
// sealMultPageOddEven 0), so each page gets a third of the 90-wide picture.
TEST_P(Layouts, SingleAndStraddleSealsAreWrittenSoundly) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const Layout& c = GetParam();
  MergeLibrary lib;
  TempDir dir;
  const std::string path = dir.File("doc.pdf");
  c.make(path);
  const std::string before = ReadFile(path);
  const std::string picture = SealPictureHex(90, 40);
  const std::string d64 = Description64(
      {SealXml(R"(sealID="single" pn="2" x="100" y="200" w="80" h="40")", picture),
       SealXml(R"(sealID="straddle" OpType="3" sealMultPage="3" sealMultPageOddEven="0" )"
               R"(pn="3" x="0" y="421")",
               picture)});
  ASSERT_EQ(lib.MergeSeal(path, d64), 0);
  ExpectSoundUpdate(before, path);
  // GetSealCount counts seals, not strips, so the straddle seal counts once.
  EXPECT_EQ(lib.GetSealCount(path), 2);
  // Four new fields: one for the single seal and one for each of the three strips.
  EXPECT_EQ(FieldCount(path), c.fieldsBefore + 4);
  auto annots = ReadSealAnnots(path);
  std::vector<std::pair<int, std::string>> where;
  for (const auto& a : annots) where.emplace_back(a.page, a.name);
  // Annotations are expected in page order, with page 2's single seal before its strip.
  EXPECT_EQ(where, (std::vector<std::pair<int, std::string>>{
                       {1, "straddle"}, {2, "single"}, {2, "straddle"}, {3, "straddle"}}));
  ASSERT_FALSE(annots.empty());
  // rect[3] is the upper y of the page-1 strip's Rect.
  EXPECT_EQ(annots[0].rect[3], c.firstStripTop);
}

INSTANTIATE_TEST_SUITE_P(Files, Layouts, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The thresholds leave room for rendering blur; RedOverBlue accepts red with some blue left in it.
bool Blue(const Rgb8& p) { return p.r < 30 && p.g < 30 && p.b > 220; }
bool RedOverBlue(const Rgb8& p) { return p.r > 150 && p.g < 40 && p.b > 40 && p.b < 120; }

TEST(MergeRender, SealShowsInsideItsRectangleAndThePageThroughItsWhitePart) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  MergeLibrary lib;
  TempDir dir;
  const std::string path = dir.File("doc.pdf");
  WriteFile(path, A4Pdf(1));
  ASSERT_EQ(lib.MergeSeal(path, Description64({SealXml(R"(pn="1" x="100" y="200" w="80" h="40")",
                                                       SealPictureHex(80, 40))})),
            0);
  Raster page = RenderPage(path, 1);
  ASSERT_EQ(page.width, 595);
  ASSERT_EQ(page.height, 842);
  // Rendered rows run top down, so PDF y 220 maps to row 622 on the 842-high page.
  const int row = 842 - 220;  // middle of [100 200 180 240], counted from the top
  // x 120 lies in the left half of 100..180, where the picture is red.
  EXPECT_TRUE(RedOverBlue(page.At(120, row)));
  EXPECT_TRUE(Blue(page.At(160, row)));  // white half: masked out
  // 95 and 185 lie just outside the rectangle, and y 245 is above its top at 240.
  EXPECT_TRUE(Blue(page.At(95, row)));
  EXPECT_TRUE(Blue(page.At(185, row)));
  EXPECT_TRUE(Blue(page.At(120, 842 - 245)));
}

TEST(MergeRender, StraddleShowsEachPagesPartAtTheRightEdge) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  MergeLibrary lib;
  TempDir dir;
  const std::string path = dir.File("doc.pdf");
  WriteFile(path, A4Pdf(2));
  // The straddle over two pages puts each page's half of the 80-wide picture at the right page
  // edge.
  ASSERT_EQ(
      lib.MergeSeal(path,
                    Description64({SealXml(R"(OpType="3" sealMultPage="2" sealMultPageOddEven="0" )"
                                           R"(pn="1" x="0" y="421")",
                                           SealPictureHex(80, 40))})),
      0);
  const int row = 842 - 441;  // strips span y 421..461
  Raster first = RenderPage(path, 1), second = RenderPage(path, 2);
  ASSERT_EQ(first.width, 595);
  ASSERT_EQ(second.width, 595);
  // x 575 falls inside the strip at the right edge; 550 lies to its left, where only the page
  // shows.
  EXPECT_TRUE(RedOverBlue(first.At(575, row)));  // the red left half
  EXPECT_TRUE(Blue(first.At(550, row)));
  EXPECT_TRUE(Blue(second.At(575, row)));  // the white right half
}

}  // namespace
}  // namespace seal::test
