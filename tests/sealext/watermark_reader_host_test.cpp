// Barcodes asked for by command messages, as the reader meets them: the code stamped at once on
// every page, or the reader asked to let the user place it after the message has returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copdf_fixture.h"
#include "pdf_fixture.h"
#include "test_util.h"

namespace seal::test {
namespace {

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(WatermarkReaderHost, QrCodeCommandStampsEveryPageOrAsksTheReaderToPlaceIt) {
  TempDir dir;
  const std::string path = dir.File("two pages.pdf");
  WriteFile(path, PdfFromObjects({"<</Type/Catalog/Pages 2 0 R>>",
                                  "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"}));
  const RunResult run =
      seal::test::Run({ReaderHostPath()},
                      "set AppHandle $app\n"
                      "call LoadPDF \"" +
                          path +
                          "\"\n"
                          "command \"<r id='57'><m>to be placed;100;700;0</m></r>\"\n"
                          "wait 300\n"
                          "command \"<r id='57'><m>stamped at once;100;700;1</m></r>\"\n"
                          "command \"<r id='34'><m>PDF417 code;100;500;1</m></r>\"\n"
                          "record\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = OutputLines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[1], "command=0");
  EXPECT_EQ(lines[2], "command=0");
  EXPECT_EQ(lines[3], "command=0");
  // Only the timer's host command reached the reader.
  EXPECT_EQ(lines[4], "command 32873 1");
  const std::string pdf = ReadFile(path);
  EXPECT_EQ(Occurrences(pdf, "/VQTType 8"), 4);
  EXPECT_EQ(Occurrences(pdf, "%%EOF"), 3);
}

}  // namespace
}  // namespace seal::test
