// MergeSeal through its C export: where seals land, what their records say, and that a failing
// call leaves the file exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "PdfSealMerge.h"
#include "bmp_fixture.h"
#include "merge_fixture.h"
#include "output_judge.h"
#include "test_util.h"

namespace seal::test {
namespace {

// Page and rectangle of one seal annotation in whole points; the defaulted == lets a whole vector
// of expected placements be checked in one EXPECT_EQ.
struct Placed {
  int page;
  int x1, y1, x2, y2;
  bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Placed& p) {
  return o << "page " << p.page << " [" << p.x1 << ' ' << p.y1 << ' ' << p.x2 << ' ' << p.y2 << ']';
}

// Keeps only page and rectangle of each annotation, in ReadSealAnnots order, so placement tests
// ignore names, keys and records.
std::vector<Placed> Rects(const std::vector<SealAnnot>& annots) {
  std::vector<Placed> out;
  for (const auto& a : annots) out.push_back({a.page, a.rect[0], a.rect[1], a.rect[2], a.rect[3]});
  return out;
}

// One document in a temporary folder, with its bytes before the call.
struct Doc {
  // Members initialize in declaration order, so path can call dir.File only because dir comes
  // first; swapping the two fields would use an unconstructed TempDir.
  TempDir dir;
  std::string path = dir.File("doc.pdf");
  // The exact bytes the constructor writes to path; Unchanged and the ExpectSoundUpdate checks
  // compare later contents against them.
  std::string before;
  explicit Doc(const std::string& pdf) : before(pdf) { WriteFile(path, pdf); }
  // Encodes the elements with Description64 and passes them to the C export for this file,
  // returning its result code, 0 on success.
  int Seal(const std::vector<std::string>& elements) {
    return ::MergeSeal(path.c_str(), Description64(elements).c_str());
  }
  bool Unchanged() const { return ReadFile(path) == before; }
};

// The returned node points into the caller's document and is valid only while it lives; a failed
// parse is recorded as a non-fatal failure and yields an empty node.
pugi::xml_node RecordOf(pugi::xml_document& doc, const std::string& record) {
  EXPECT_TRUE(doc.load_string(record.c_str()));
  return doc.child("root").child("VQTSign");
}

// 80 x 40 points at 72 dpi.
const std::string kPicture = SealPictureHex(80, 40);

// The rectangle is x, y, x + w, y + h, here 100 + 80 = 180 and 200 + 80 = 280, taken from w and h
// rather than the 80 by 40 picture; SignSize is the file size before the call.
TEST(MergeSeal, SingleSealOnA4GetsItsRectangleAndARecordWithDefaults) {
  Doc d(A4Pdf(1));
  ASSERT_EQ(d.Seal({SealXml(R"(sealID="S1" pn="1" x="100" y="200" w="80" h="80")", kPicture)}), 0);
  ExpectSoundUpdate(d.before, d.path);
  auto annots = ReadSealAnnots(d.path);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(Rects(annots), (std::vector<Placed>{{1, 100, 200, 180, 280}}));
  EXPECT_EQ(annots[0].key, "VQTSign");
  EXPECT_EQ(annots[0].name, "S1");
  EXPECT_EQ(annots[0].opType, 1);
  pugi::xml_document xml;
  pugi::xml_node r = RecordOf(xml, annots[0].record);
  EXPECT_STREQ(r.attribute("OpType").value(), "1");
  EXPECT_EQ(r.attribute("SignSize").value(), std::to_string(d.before.size()));
  // A pugixml attribute is empty only when absent, so this check and the next require PageRange
  // written with an empty value, not left out.
  EXPECT_FALSE(r.attribute("PageRange").empty());
  EXPECT_STREQ(r.attribute("PageRange").value(), "");
  EXPECT_STREQ(r.attribute("TSA").value(), "");
  EXPECT_STREQ(r.attribute("VqtSignType").value(), "2");
  EXPECT_EQ(r.child_value("SealImage"), kPicture);
  EXPECT_EQ(ImageWidths(d.path), (std::vector<int>{80}));
}

// With OpType 9 and PageRange "1,3" the seal goes on pages 1 and 3 only; it keeps its 80 by 40
// size on page 3 and only its corner scales.
TEST(MergeSeal, PageRangeKeepsTheRelativePositionOnSmallerPages) {
  Doc d(PagesPdf({{595, 842}, {595, 842}, {420, 595}}));
  ASSERT_EQ(d.Seal({SealXml(R"(OpType="9" PageRange="1,3" pn="1" x="100" y="421" w="80" h="40")",
                            kPicture)}),
            0);
  ExpectSoundUpdate(d.before, d.path);
  // Page 3: x = 420 * 100 / 595 = 70.6, y = 595 * 0.5 = 297.5, halves to even.
  EXPECT_EQ(Rects(ReadSealAnnots(d.path)),
            (std::vector<Placed>{{1, 100, 421, 180, 461}, {3, 71, 298, 151, 338}}));
}

// One layout row: page sizes and rotations for PagesPdf, extra seal attributes, the 40-pixel-high
// picture's width and dpi, each taking-part page's expected rectangle, and each strip's pixel
// width.
struct StraddleCase {
  const char* name;
  std::vector<PageSpec> pages;
  std::string attributes;
  int pictureWidth, dpi;
  std::vector<Placed> expected;
  std::vector<int> stripPixels;
};

std::vector<PageSpec> A4s(int n) { return std::vector<PageSpec>(size_t(n)); }

// 40 pixels high pictures; at 72 dpi a pixel is a point.
const StraddleCase kStraddles[] = {
    {"FourPagesByTwo",
     A4s(4),
     R"(sealMultPage="2" sealMultPageOddEven="0" y="421")",
     80,
     72,
     {{1, 555, 421, 595, 461},
      {2, 555, 421, 595, 461},
      {3, 555, 421, 595, 461},
      {4, 555, 421, 595, 461}},
     {40, 40, 40, 40}},
    {"TenPagesByThreeLastGroupTakesTheRest",
     A4s(10),
     R"(sealMultPage="3" sealMultPageOddEven="0" y="421")",
     120,
     72,
     {{1, 555, 421, 595, 461},
      {2, 555, 421, 595, 461},
      {3, 555, 421, 595, 461},
      {4, 555, 421, 595, 461},
      {5, 555, 421, 595, 461},
      {6, 555, 421, 595, 461},
      {7, 565, 421, 595, 461},
      {8, 565, 421, 595, 461},
      {9, 565, 421, 595, 461},
      {10, 565, 421, 595, 461}},
     {40, 40, 40, 40, 40, 40, 30, 30, 30, 30}},
    {"TenPagesOddOnly",
     A4s(10),
     R"(sealMultPage="3" sealMultPageOddEven="1" y="421")",
     120,
     72,
     {{1, 571, 421, 595, 461},
      {3, 571, 421, 595, 461},
      {5, 571, 421, 595, 461},
      {7, 571, 421, 595, 461},
      {9, 571, 421, 595, 461}},
     {24, 24, 24, 24, 24}},
    {"TenPagesEvenOnly",
     A4s(10),
     R"(sealMultPage="3" sealMultPageOddEven="2" y="421")",
     120,
     72,
     {{2, 571, 421, 595, 461},
      {4, 571, 421, 595, 461},
      {6, 571, 421, 595, 461},
      {8, 571, 421, 595, 461},
      {10, 571, 421, 595, 461}},
     {24, 24, 24, 24, 24}},
    // 101 pixels in 4: 25, 25, 25, 26 pixels; at 96 dpi 18.75 -> 19 and 19.5 -> 20 points;
    // 40 pixels high -> 30 points.
    {"OddWidthAtNinetySixDpi",
     A4s(4),
     R"(sealMultPage="4" sealMultPageOddEven="0" y="421")",
     101,
     96,
     {{1, 576, 421, 595, 451},
      {2, 576, 421, 595, 451},
      {3, 576, 421, 595, 451},
      {4, 575, 421, 595, 451}},
     {25, 25, 25, 26}},
    // The strip lies on the edge that is on the right when the page is shown: the top for 90,
    // the left for 180, the bottom for 270; its rectangle turns with the page.
    {"RotatedPages",
     {{595, 842, 0}, {595, 842, 90}, {595, 842, 180}, {595, 842, 270}},
     R"(sealMultPage="4" sealMultPageOddEven="0" y="421")",
     80,
     72,
     {{1, 575, 421, 595, 461}, {2, 298, 822, 338, 842}, {3, 0, 421, 20, 461}, {4, 298, 0, 338, 20}},
     {20, 20, 20, 20}},
    // On a page turned 90 the position along the edge is x: 119 / 595 = 0.2 of each page.
    {"PositionTakenFromARotatedPage",
     {{595, 842, 90}, {595, 842, 0}},
     R"(sealMultPage="2" sealMultPageOddEven="0" pn="1" x="119" y="5")",
     80,
     72,
     {{1, 119, 802, 159, 842}, {2, 555, 168, 595, 208}},
     {40, 40}},
};

class Straddle : public testing::TestWithParam<StraddleCase> {};

// Each group of sealMultPage pages shares the picture, one strip per page at the edge shown on the
// right: 80 pixels over 2 pages give 40, x1 = 595 - 40 = 555; with ten pages by three the last
// group is pages 7 to 10, 120 / 4 = 30, x1 = 565; the 5 odd pages form one group, 120 / 5 = 24.
TEST_P(Straddle, StripsLandAtTheRightEdgeOfEveryTakingPartPage) {
  const StraddleCase& c = GetParam();
  Doc d(PagesPdf(c.pages));
  std::string attributes = R"(sealID="ST" OpType="3" )" + c.attributes;
  if (c.attributes.find("pn=") == std::string::npos) attributes += R"( pn="1" x="0")";
  const std::string picture = SealPictureHex(c.pictureWidth, 40, c.dpi);
  ASSERT_EQ(d.Seal({SealXml(attributes, picture)}), 0);
  ExpectSoundUpdate(d.before, d.path);
  auto annots = ReadSealAnnots(d.path);
  EXPECT_EQ(Rects(annots), c.expected);
  EXPECT_EQ(ImageWidths(d.path), c.stripPixels);
  // All strips of one straddle share the name ST, OpType 3 and one identical record, and
  // GetSealCount below reports them as one seal.
  for (const auto& a : annots) {
    EXPECT_EQ(a.name, "ST");
    EXPECT_EQ(a.opType, 3);
    EXPECT_EQ(a.record, annots.front().record);
  }
  EXPECT_EQ(::GetSealCount(d.path.c_str()), 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Straddle, testing::ValuesIn(kStraddles),
                         [](const auto& info) { return std::string(info.param.name); });

// With VqtSignType 1 only page pn, here 3, gets an annotation, keyed VQTSign1; its rectangle keeps
// the 80 / 2 = 40 point strip width, 555 to 595, yet no image is written.
TEST(MergeSeal, InvisibleStraddleAddsOneAnnotationWithoutItsPicture) {
  Doc d(A4Pdf(4));
  ASSERT_EQ(d.Seal({SealXml(R"(sealID="V1" OpType="3" VqtSignType="1" sealMultPage="2" )"
                            R"(sealMultPageOddEven="0" pn="3" x="0" y="421")",
                            kPicture)}),
            0);
  ExpectSoundUpdate(d.before, d.path);
  auto annots = ReadSealAnnots(d.path);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(annots[0].key, "VQTSign1");
  EXPECT_EQ(Rects(annots), (std::vector<Placed>{{3, 555, 421, 595, 461}}));
  EXPECT_TRUE(ImageWidths(d.path).empty());
}

// The second call appends to what the first left, three revisions in all; each SignSize is the
// file size its call opened: original for A, after the first call for B.
TEST(MergeSeal, SecondCallAppendsASecondUpdateSignedOverTheFirst) {
  Doc d(A4Pdf(1));
  ASSERT_EQ(d.Seal({SealXml(R"(sealID="A" pn="1" x="10" y="10" w="80" h="40")", kPicture)}), 0);
  const std::string afterFirst = ReadFile(d.path);
  ASSERT_EQ(d.Seal({SealXml(R"(sealID="B" pn="1" x="10" y="100" w="80" h="40")", kPicture)}), 0);
  ExpectSoundUpdate(afterFirst, d.path);
  EXPECT_EQ(RevisionCount(d.path), 3);
  auto annots = ReadSealAnnots(d.path);
  ASSERT_EQ(annots.size(), 2u);
  pugi::xml_document first, second;
  EXPECT_EQ(RecordOf(first, annots[0].record).attribute("SignSize").value(),
            std::to_string(d.before.size()));
  EXPECT_EQ(RecordOf(second, annots[1].record).attribute("SignSize").value(),
            std::to_string(afterFirst.size()));
  EXPECT_EQ(::GetSealCount(d.path.c_str()), 2);
}

// A PDF whose trailer names a security handler: it opens, but nothing may be added.
std::string EncryptedPdf() {
  // Inserts /Encrypt and /ID right after "/Root 1 0 R" in A4Pdf's trailer; if that text were
  // absent, find gives npos and replace throws std::out_of_range.
  std::string pdf = A4Pdf(1);
  const std::string root = "/Root 1 0 R";
  pdf.replace(pdf.find(root), root.size(),
              root + "/Encrypt<</Filter/Standard/V 1/R 2/P -4/O<00>/U<00>>>/ID[<01><01>]");
  return pdf;
}

// description64 goes to the export untouched, so a row may hold any text; expected is the export's
// result code.
struct FailureCase {
  const char* name;
  std::string description64;
  std::string pdf;
  int expected;
};

// Placed first in several rows so a later bad element must fail the whole call with nothing from
// the good one written.
const std::string kGood = SealXml(R"(pn="1" x="10" y="10" w="80" h="40")", kPicture);
const std::string kStraddleAttrs = R"(OpType="3" sealMultPage="2" sealMultPageOddEven="0" )"
                                   R"(pn="1" x="0" y="10")";

// Result 2 marks bad input or an unwritable document, 1 no root or no elements, 0 a straddle too
// short for one group; every row must leave the file byte for byte.
const FailureCase kFailures[] = {
    {"SecondElementBeyondThePages",
     Description64({kGood, SealXml(R"(pn="2" x="10" y="10" w="80" h="40")", kPicture)}), A4Pdf(1),
     2},
    {"PictureThatIsNoBitmap",
     Description64({kGood, SealXml(R"(pn="1" x="1" y="1" w="8" h="8")", "00112233")}), A4Pdf(1), 2},
    {"StraddlePictureThatIsNoBitmap", Description64({kGood, SealXml(kStraddleAttrs, "424D00")}),
     A4Pdf(2), 2},
    {"MissingSignature",
     Description64({kGood, SealXml(R"(pn="1" x="1" y="1" w="8" h="8")", kPicture, "-")}), A4Pdf(1),
     2},
    {"PageRangeItemNotANumber",
     Description64(
         {SealXml(R"(OpType="9" PageRange="1,x" pn="1" x="1" y="1" w="8" h="8")", kPicture)}),
     A4Pdf(2), 2},
    {"ZeroPagesPerStraddleGroup",
     Description64({SealXml(R"(OpType="3" sealMultPage="0" sealMultPageOddEven="0" pn="1" )"
                            R"(x="0" y="10")",
                            kPicture)}),
     A4Pdf(2), 2},
    {"TextThatIsNotXml", Base64("<seals><seal"), A4Pdf(1), 2},
    {"BytesThatAreNotXml", "////", A4Pdf(1), 2},
    {"EncryptedDocument", Description64({kGood}), EncryptedPdf(), 2},
    {"NoRoot", Base64("<!-- nothing -->"), A4Pdf(1), 1},
    {"RootWithoutElements", Description64({}), A4Pdf(1), 1},
    // Fewer taking-part pages than one group: nothing to place, and nothing is written.
    {"StraddleOverTooFewPages",
     Description64({SealXml(R"(OpType="3" sealMultPage="3" sealMultPageOddEven="0" pn="1" )"
                            R"(x="0" y="10")",
                            kPicture)}),
     A4Pdf(2), 0},
    // More pages per group than any document can have is a wrong number.
    {"StraddleOverMorePagesThanADocumentCanHave",
     Description64({SealXml(R"(OpType="3" sealMultPage="2147483647" sealMultPageOddEven="0" )"
                            R"(pn="1" x="0" y="10")",
                            kPicture)}),
     A4Pdf(2), 2},
};

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, LeavesTheFileByteForByte) {
  const FailureCase& c = GetParam();
  Doc d(c.pdf);
  EXPECT_EQ(::MergeSeal(d.path.c_str(), c.description64.c_str()), c.expected);
  EXPECT_TRUE(d.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Calls, Failure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Points kTempVariable at an empty folder for one succeeding and one failing straddle call; the
// folder must be empty afterwards, so the temporary picture goes on both paths.
TEST(MergeSeal, TemporaryPictureIsGoneAfterTheCall) {
  Doc d(A4Pdf(4));
  TempDir temp;
  const char* old = std::getenv(kTempVariable);
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  setenv(kTempVariable, temp.Path().string().c_str(), 1);
  const int result = d.Seal({SealXml(kStraddleAttrs, kPicture)});
  const int failed = d.Seal({SealXml(kStraddleAttrs, "424D00")});
  old ? setenv(kTempVariable, saved.c_str(), 1) : unsetenv(kTempVariable);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(failed, 2);
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

}  // namespace
}  // namespace seal::test
