// The image-only PDF: structure read back through the engine and every cross-reference row
// checked against the bytes it points at.
#include "engine/image_pdf.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "expect.h"
#include "platform/file.h"
#include "test_util.h"

namespace seal::engine {
namespace {

// Each row "oooooooooo ggggg n" must land on "number generation obj".
void ExpectXrefRowsHit(const std::string& pdf) {
  // The table offset follows "startxref". Adding 10 skips the keyword and the byte after it, and
  // stoull skips any further whitespace.
  const size_t start = pdf.rfind("startxref");
  ASSERT_NE(start, std::string::npos);
  const size_t xrefAt = std::stoull(pdf.substr(start + 10));
  ASSERT_EQ(pdf.compare(xrefAt, 4, "xref"), 0);
  // The line after "xref" is the subsection header. pos + 2 skips the leading "0 " to read the
  // count, which assumes a single subsection starting at object 0.
  size_t pos = pdf.find('\n', xrefAt) + 1;
  const size_t count = std::stoul(pdf.substr(pos + 2));
  pos = pdf.find('\n', pos) + 1;
  // Every row is exactly 20 bytes including CRLF, so row n starts at pos + n * 20, and row 0 must
  // be the head of the free list.
  ASSERT_EQ(pdf.compare(pos, 20, "0000000000 65535 f\r\n"), 0);
  for (size_t number = 1; number < count; ++number) {
    const std::string row = pdf.substr(pos + number * 20, 20);
    ASSERT_EQ(row.substr(10), " 00000 n\r\n") << "row " << number;
    const size_t offset = std::stoull(row.substr(0, 10));
    // The row check above demands generation 0, so the object heading is always "n 0 obj".
    const std::string head = std::to_string(number) + " 0 obj";
    EXPECT_EQ(pdf.compare(offset, head.size(), head), 0) << "object " << number << " at " << offset;
  }
}

// rows of a picture whose left half is black and right half white.
std::string HalfBlack(int width, int height) {
  // Rows are padded to whole bytes. For example, width 13 gives a stride of 2 (16 bits, 3 of them
  // unused).
  const int stride = (width + 7) / 8;
  std::string rows(size_t(stride) * height, '\0');
  // Set bits, most significant first in each byte, cover x from width / 2 onward. With 1-bit
  // DeviceGray a 1 is white, so the left half stays zero and black. For width 13, x runs 6 to 12.
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x)
      rows[size_t(y) * stride + x / 8] |= char(0x80 >> (x % 8));
  return rows;
}

TEST(ImagePdf, PagesCarryTheirPictureAtItsOwnSize) {
  test::TempDir dir;
  const std::string path = dir.File("pages.pdf");
  {
    TImagePdfWriter writer(path);
    // Width 13 leaves the last byte of each row partly used, while 200 fills its bytes exactly.
    writer.AddPage(13, 7, HalfBlack(13, 7));
    writer.AddPage(200, 100, HalfBlack(200, 100));
    writer.Finish();
  }
  const std::string bytes = test::ReadFile(path);
  EXPECT_EQ(bytes.substr(0, 9), "%PDF-1.3\n");
  // With no filter, the image stream bytes in the file are the very rows passed to AddPage.
  EXPECT_EQ(bytes.find("/Filter"), std::string::npos) << "nothing is compressed";
  ExpectXrefRowsHit(bytes);

  // Reading the file back through TPDFFile checks the page tree independently of the raw byte
  // layout.
  platform::File file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  TPDFFile pdf;
  pdf.Open(file);
  auto* tree = pdf.Root()->LookupAs<TPDFDictionary>("Pages");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetInt("Count"), 2);
  auto* kids = tree->LookupAs<TPDFArray>("Kids");
  ASSERT_EQ(kids->Count(), 2u);
  const int sizes[2][2] = {{13, 7}, {200, 100}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto* page = DerefDict(kids->At(i));
    ASSERT_NE(page, nullptr);
    auto* box = page->LookupAs<TPDFArray>("MediaBox");
    ASSERT_EQ(box->Count(), 4u);
    // The MediaBox is exactly as wide and high as the picture has pixels.
    EXPECT_EQ(box->At(2)->ToString(), std::to_string(sizes[i][0]));
    EXPECT_EQ(box->At(3)->ToString(), std::to_string(sizes[i][1]));
    auto* image = page->LookupAs<TPDFDictionary>("Resources")
                      ->LookupAs<TPDFDictionary>("XObject")
                      ->LookupAs<TPDFStream>("Im1");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetName("ColorSpace"), "DeviceGray");
    EXPECT_EQ(image->GetInt("BitsPerComponent"), 1);
    EXPECT_EQ(image->GetInt("Width"), sizes[i][0]);
    EXPECT_EQ(image->DecodedData(), HalfBlack(sizes[i][0], sizes[i][1]));
    auto* content = page->LookupAs<TPDFStream>("Contents");
    // The content stream scales the unit image to width × height and moves it by 5 5. For page 0
    // that is "q\n13 0 0 7 5 5 cm\n/Im1 Do\nQ\n".
    EXPECT_EQ(content->DecodedData(), "q\n" + std::to_string(sizes[i][0]) + " 0 0 " +
                                          std::to_string(sizes[i][1]) + " 5 5 cm\n/Im1 Do\nQ\n");
  }
}

TEST(ImagePdf, OffsetsStayExactPastTenMegabytes) {
  test::TempDir dir;
  const std::string path = dir.File("large.pdf");
  // Four pages of 3 MB each put the last objects well past the point where a float format
  // of the offsets would round them.
  const std::string rows = HalfBlack(4000, 6000);
  {
    TImagePdfWriter writer(path);
    for (int i = 0; i < 4; ++i) writer.AddPage(4000, 6000, rows);
    writer.Finish();
  }
  const std::string bytes = test::ReadFile(path);
  // Each page holds 500 bytes per row × 6000 rows = 3,000,000 bytes, so four pages exceed 12 MB.
  ASSERT_GT(bytes.size(), 12000000u);
  ExpectXrefRowsHit(bytes);
  // The stream length must appear as a plain integer, not in a rounded or exponent form.
  EXPECT_NE(bytes.find("/Length 3000000"), std::string::npos);
}

TEST(ImagePdf, RefusesBadPicturesAndEmptyDocuments) {
  test::TempDir dir;
  TImagePdfWriter writer(dir.File("bad.pdf"));
  // A zero width is refused.
  EXPECT_THROW_MSG(writer.AddPage(0, 10, ""), EElPDFError, "Invalid image data");
  // 9 × 2 pixels need a stride of 2 over 2 rows, which is 4 bytes, but only 3 are given.
  EXPECT_THROW_MSG(writer.AddPage(9, 2, std::string(3, '\0')), EElPDFError, "Invalid image data");
  // Neither failed AddPage added a page, so Finish has nothing to write.
  EXPECT_THROW_MSG(writer.Finish(), EElPDFError, "Document has no pages");
}

}  // namespace
}  // namespace seal::engine
