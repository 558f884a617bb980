// Whole updates compared byte for byte with reviewed copies: with the clock and the random
// source fixed, a seal's update is reproducible. Set SEAL_UPDATE_GOLDEN=1 to rewrite the copies
// after a deliberate change, then review the difference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/document.h"
#include "pdf_fixture.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "test_util.h"

namespace seal::engine {
namespace {

// Printable ASCII as it is (line ends kept), everything else as \xNN.
std::string Readable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 0x20 && c < 0x7f && c != '\\') || c == '\n') {
      out += char(c);
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

struct Golden {
  const char* name;
  std::string (*pdf)();
};
void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

class GoldenUpdateTest : public ::testing::TestWithParam<Golden> {
 protected:
  void SetUp() override {
    platform::SetFixedNow(&m_now);
    platform::SetFixedRandomSeed(&m_seed);
    platform::SetSystemCodePage("GBK");
  }
  void TearDown() override {
    platform::SetFixedNow(nullptr);
    platform::SetFixedRandomSeed(nullptr);
    platform::SetSystemCodePage(m_codePage);
  }

 private:
  platform::DateTime m_now{2024, 5, 6, 7, 8, 9};
  uint32_t m_seed = 1;
  std::string m_codePage = platform::SystemCodePage();
};

// A seal named in Chinese, drawn with the text appearance: its T is UTF-16 with a byte-order
// mark, the update a single section ending in one %%EOF.
TEST_P(GoldenUpdateTest, SealUpdate) {
  test::TempDir dir;
  const std::string path = dir.File("doc.pdf");
  const std::string original = test::BuildPdf(GetParam().pdf());
  test::WriteFile(path, original);
  {
    auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    TElPDFDocument doc;
    doc.Open(file);
    TElPDFSignature& e = doc.Signature(doc.AddSignature());
    e.kind = EntryKind::SealRecord;
    e.fieldName = "\xB9\xAB\xD5\xC2";
    e.sealRecord = "<Seal/>";
    e.widget.autoSize = false;
    e.widget.autoPosition = false;
    e.widget.x = 10;
    e.widget.y = 20;
    e.widget.width = 60;
    e.widget.height = 40;
    doc.Close(true);
  }
  const std::string bytes = test::ReadFile(path);
  ASSERT_EQ(bytes.compare(0, original.size(), original), 0);
  const std::string update = Readable(bytes.substr(original.size()));

  const std::string golden = std::string(SEAL_TEST_DATA) + "/golden/" + GetParam().name + ".txt";
  if (std::getenv("SEAL_UPDATE_GOLDEN")) test::WriteFile(golden, update);
  EXPECT_EQ(update, test::ReadFile(golden));
}

INSTANTIATE_TEST_SUITE_P(Tables, GoldenUpdateTest,
                         ::testing::Values(Golden{"seal_classic_table", test::MinimalPdfTemplate},
                                           Golden{"seal_xref_stream",
                                                  test::MinimalXrefStreamPdfTemplate}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seal::engine
