// MergeSealByFileName, AdobeMerge and MergeFile through their C exports.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "PdfSealMerge.h"
#include "merge_fixture.h"
#include "output_judge.h"
#include "test_util.h"

namespace seal::test {
namespace {

// Writes the PDF to a temporary path and remembers its bytes in before; Unchanged compares the
// file on disk with them. dir is declared before path because path's initializer calls dir.File.
struct Doc {
  TempDir dir;
  std::string path = dir.File("doc.pdf");
  std::string before;
  explicit Doc(const std::string& pdf) : before(pdf) { WriteFile(path, pdf); }
  bool Unchanged() const { return ReadFile(path) == before; }
};

const std::string kPicture = SealPictureHex(80, 40);

// Entries A and B; the picture sits on the root and is shared.
std::string Library64(const std::string& rootPicture = "<SealImage>" + kPicture + "</SealImage>") {
  return Base64(
      "<lib>" + rootPicture +
      R"(<e sealID="SA" pn="1" x="10" y="10" w="80" h="40"><Name>A</Name>)"
      "<Signdat>SIGA</Signdat><Cert>CERTA</Cert></e>"
      R"(<e sealID="SB" pn="1" x="200" y="300" w="80" h="40" SignSize="123" )"
      R"(PageRange="1" TSA="t"><Name>B</Name><Signdat>SIGB</Signdat><Cert>CERTB</Cert></e>)"
      "</lib>");
}

TEST(MergeSealByFileName, AddsOnlyTheNamedEntryWithTheLibraryPicture) {
  Doc d(A4Pdf(1));
  ASSERT_EQ(::MergeSealByFileName(d.path.c_str(), "B", Library64().c_str()), 0);
  ExpectSoundUpdate(d.before, d.path);
  auto annots = ReadSealAnnots(d.path);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(annots[0].name, "SB");
  EXPECT_EQ(annots[0].key, "VQTSign");
  // The rectangle is x, y, x + w, y + h: 200, 300, 280, 340.
  EXPECT_EQ((std::vector<int>(annots[0].rect, annots[0].rect + 4)),
            (std::vector<int>{200, 300, 280, 340}));
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(annots[0].record.c_str()));
  pugi::xml_node r = xml.child("root").child("VQTSign");
  // SignSize is always the opened size; PageRange and TSA are elements here.
  EXPECT_EQ(r.attribute("SignSize").value(), std::to_string(d.before.size()));
  EXPECT_TRUE(r.attribute("PageRange").empty());
  EXPECT_TRUE(r.attribute("VqtSignType").empty());
  EXPECT_STREQ(r.child_value("PageRange"), "1");
  EXPECT_STREQ(r.child_value("TSA"), "t");
  EXPECT_EQ(r.child_value("SealImage"), kPicture);
  EXPECT_STREQ(r.child_value("Signdat"), "SIGB");
  EXPECT_STREQ(r.child_value("Cert"), "CERTB");
}

TEST(MergeSealByFileName, NamesCompareCaseSensitivelyAndANonMatchWritesNothing) {
  // Only the emptiness of pdf matters; the document is always a one-page A4. The empty pass first
  // merges A and re-takes before, so the no-match case is also checked on a file that already has
  // a seal.
  for (const std::string& pdf : {A4Pdf(1), std::string()}) {
    Doc d(A4Pdf(1));
    if (pdf.empty()) {  // a document that already carries a seal
      ASSERT_EQ(::MergeSealByFileName(d.path.c_str(), "A", Library64().c_str()), 0);
      d.before = ReadFile(d.path);
    }
    // "b" does not match entry "B". The call still returns 0 while leaving the file byte for byte
    // as it was.
    EXPECT_EQ(::MergeSealByFileName(d.path.c_str(), "b", Library64().c_str()), 0);
    EXPECT_TRUE(d.Unchanged());
  }
}

TEST(MergeSealByFileName, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::string library64;
    int expected;
  };
  // A library with no root picture, or text that does not parse, gives 2. Text that parses to no
  // root element gives 1.
  const Case cases[] = {
      {"no picture on the root", Library64(""), 2},
      {"not XML", Base64("<lib><e>"), 2},
      {"no root", Base64(" "), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(A4Pdf(1));
    EXPECT_EQ(::MergeSealByFileName(d.path.c_str(), "B", c.library64.c_str()), c.expected);
    EXPECT_TRUE(d.Unchanged());
  }
}

TEST(AdobeMerge, AppendsExactlyTheDecodedBytes) {
  struct Case {
    const char* text;
    std::string appended;
  };
  // CR, LF and spaces between base64 characters are ignored. "!!! \r\n" yields no bytes, so
  // nothing is appended, yet the call still returns 0.
  const Case cases[] = {
      {"SGVsbG8=", "Hello"},
      {"SGVs\r\nbG8=\r\n", "Hello"},
      {"S G\nV s b\rG 8 =", "Hello"},
      {"!!! \r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d(A4Pdf(1));
    EXPECT_EQ(::AdobeMerge(d.path.c_str(), c.text), 0);
    EXPECT_EQ(ReadFile(d.path), d.before + c.appended);
  }
  TempDir dir;
  // A file that does not exist gives 1.
  EXPECT_EQ(::AdobeMerge(dir.File("missing.pdf").c_str(), "SGVsbG8="), 1);
}

TEST(AdobeMerge, BytesThatLeaveTheFileUnreadableAreTakenBack) {
  const std::string cases[] = {
      // A whole other document: its startxref points into ours.
      ReadFile(std::string(SEAL_SOURCE_DIR) + "/examples/sample.pdf"),
      std::string(4096, 'x'),  // no end-of-file marker left in the tail
  };
  for (const std::string& bytes : cases) {
    Doc d(A4Pdf(1));
    // Both inputs decode and append, but the result would not open as a PDF, so the call returns 1
    // and the original bytes are restored.
    EXPECT_EQ(::AdobeMerge(d.path.c_str(), Base64(bytes).c_str()), 1);
    EXPECT_TRUE(d.Unchanged());
  }
}

// A source sealed by MergeSeal with one element, and the bytes of its record.
struct Source {
  Doc doc;
  std::string record;
  // Seals the source with one element, then re-takes before so that later Unchanged checks compare
  // with the sealed file. record stays empty if no seal annotation is found.
  Source(const std::string& pdf, const std::string& element) : doc(pdf) {
    const std::string d64 = Description64({element});
    EXPECT_EQ(::MergeSeal(doc.path.c_str(), d64.c_str()), 0);
    doc.before = ReadFile(doc.path);
    auto annots = ReadSealAnnots(doc.path);
    if (!annots.empty()) record = annots[0].record;
  }
};

TEST(MergeFile, StraddleIsCutAgainForTheTargetsPages) {
  Source src(A4Pdf(4), SealXml(R"(sealID="ST" OpType="3" sealMultPage="2" )"
                               R"(sealMultPageOddEven="0" pn="1" x="0" y="421")",
                               kPicture));
  Doc target(A4Pdf(6));
  ASSERT_EQ(::MergeFile(target.path.c_str(), src.doc.path.c_str()), 0);
  EXPECT_TRUE(src.doc.Unchanged());
  ExpectSoundUpdate(target.before, target.path);
  auto annots = ReadSealAnnots(target.path);
  // The six-page target gets one annotation per page, each carrying the source's record unchanged.
  ASSERT_EQ(annots.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(annots[size_t(i)].page, i + 1);
    EXPECT_EQ(annots[size_t(i)].rect[0], 555);  // half of 80 at the right edge
    EXPECT_EQ(annots[size_t(i)].record, src.record);
  }
  // The 80-wide picture is cut again into six strips of 40.
  EXPECT_EQ(ImageWidths(target.path), (std::vector<int>(6, 40)));
  // Six annotations sharing one record still count as a single seal.
  EXPECT_EQ(::GetSealCount(target.path.c_str()), 1);
}

TEST(MergeFile, PageRangeScalesToTheTargetsLargerPage) {
  Source src(A4Pdf(2), SealXml(R"(sealID="PR" OpType="9" PageRange="1,2" pn="1" x="100" )"
                               R"(y="421" w="80" h="40")",
                               kPicture));
  Doc target(PagesPdf({{595, 842}, {842, 1190}}));
  ASSERT_EQ(::MergeFile(target.path.c_str(), src.doc.path.c_str()), 0);
  EXPECT_TRUE(src.doc.Unchanged());
  ExpectSoundUpdate(target.before, target.path);
  auto annots = ReadSealAnnots(target.path);
  ASSERT_EQ(annots.size(), 2u);
  // 842 * 100 / 595 = 141.5 -> 142; 1190 * 0.5 = 595.
  EXPECT_EQ((std::vector<int>(annots[1].rect, annots[1].rect + 4)),
            (std::vector<int>{142, 595, 222, 635}));
  EXPECT_EQ(annots[1].page, 2);
  EXPECT_EQ(annots[0].record, src.record);
  EXPECT_EQ(annots[1].record, src.record);
}

TEST(MergeFile, TargetIsUntouchedWhenNothingCanBeCopied) {
  {  // a record naming a page the target does not have
    Source src(A4Pdf(3), SealXml(R"(sealID="P3" pn="3" x="1" y="1" w="80" h="40")", kPicture));
    Doc target(A4Pdf(2));
    // A record for page 3 on a two-page target gives 2 and changes neither file.
    EXPECT_EQ(::MergeFile(target.path.c_str(), src.doc.path.c_str()), 2);
    EXPECT_TRUE(target.Unchanged());
    EXPECT_TRUE(src.doc.Unchanged());
  }
  {  // a source without records
    Doc src(A4Pdf(1)), target(A4Pdf(1));
    // A source with no seal records gives 1.
    EXPECT_EQ(::MergeFile(target.path.c_str(), src.path.c_str()), 1);
    EXPECT_TRUE(target.Unchanged());
    EXPECT_TRUE(src.Unchanged());
  }
}

}  // namespace
}  // namespace seal::test
