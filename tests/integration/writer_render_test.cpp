// A sealed page judged by outside tools: qpdf for the structure, pdftoppm for what it shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/document.h"
#include "imaging/bitmap.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "test_util.h"

namespace seal {
namespace {

using test::HaveTool;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One 200 x 200 page painted blue, so transparent parts of a seal show blue.
std::string BluePagePdf() {
  const std::string content = "0 0 1 rg 0 0 200 200 re f\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
  return test::PdfFromObjects(objects);
}

// Left half red, right half white.
std::string HalfRedBmp() {
  imaging::Bitmap b(20, 10, 24);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      uint8_t* p = b.Row(y) + x * 3;
      bool red = x < 10;
      p[0] = red ? 0 : 255;
      p[1] = red ? 0 : 255;
      p[2] = 255;
    }
  return imaging::WriteBmp(b);
}

struct Ppm {
  int width = 0, height = 0;
  std::string pixels;
  imaging::Rgb At(int x, int y) const {  // y from the top
    size_t i = (size_t(y) * width + x) * 3;
    return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
  }
};

Ppm ReadPpm(const std::string& bytes) {
  Ppm p;
  int maxval = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &consumed) != 3)
    return p;
  p.pixels = bytes.substr(size_t(consumed) + 1);
  return p;
}

TEST(WriterRender, SealShowsItsColourAndLetsThePageThroughWhiteAreas) {
  if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  TempDir dir;
  const std::string path = dir.File("page.pdf");
  const std::string original = BluePagePdf();
  WriteFile(path, original);
  {
    platform::File file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    engine::TElPDFDocument doc;
    doc.Open(file);
    engine::TElPDFSignature& e = doc.Signature(doc.AddSignature());
    e.kind = engine::EntryKind::SealRecord;
    e.fieldName = "R1";
    e.sealRecord = "<Seal/>";
    e.widget.autoSize = false;
    e.widget.autoPosition = false;
    e.widget.appearanceMode = 2;
    e.widget.x = 40;
    e.widget.y = 60;
    e.widget.width = 100;
    e.widget.height = 50;
    e.widget.imageData = HalfRedBmp();
    doc.Close(true);
  }
  const std::string sealed = ReadFile(path);
  ASSERT_GT(sealed.size(), original.size());
  EXPECT_EQ(sealed.compare(0, original.size(), original), 0);

  test::RunResult check = test::Run({"qpdf", "--check", path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  test::RunResult render =
      test::Run({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", path, dir.File("p")});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  Ppm img = ReadPpm(ReadFile(dir.File("p-1.ppm")));
  ASSERT_EQ(img.width, 200);
  ASSERT_EQ(img.height, 200);
  // Rect [40 60 140 110]; rows counted from the top: y = 200 - 85 is the seal's middle row.
  imaging::Rgb redPart = img.At(65, 115);
  imaging::Rgb whitePart = img.At(115, 115);
  imaging::Rgb outside = img.At(10, 10);
  EXPECT_EQ(outside, (imaging::Rgb{0, 0, 255}));
  // Red at 70 % over blue.
  EXPECT_GT(redPart.r, 150);
  EXPECT_LT(redPart.g, 40);
  EXPECT_GT(redPart.b, 40);
  EXPECT_LT(redPart.b, 120);
  // The white half is masked out: the blue page shows.
  EXPECT_EQ(whitePart, (imaging::Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace seal
