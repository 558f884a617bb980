// Seals merged without a sealID get generated field names that never collide with an existing
// seal's, so every seal stays its own record.
#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "engine/packet_codec.h"
#include "merge/merge.h"
#include "pdf_fixture.h"
#include "test_util.h"

namespace {

using namespace seal;

TEST(GeneratedFieldNames, SecondUnnamedSealIsASecondRecord) {
  test::TempDir dir;
  const std::string pdf = dir.File("doc.pdf");
  test::WriteFile(pdf, test::BuildPdf(test::MinimalPdfTemplate()));
  const std::string image = test::HexText(test::SolidBmp(4, 4, 72, {200, 0, 0}));
  const std::string description =
      "<S><Seal x=\"10\" y=\"10\" w=\"20\" h=\"20\" pn=\"1\"><SealImage>" + image +
      "</SealImage><Signdat/><Cert/></Seal></S>";
  for (int call = 1; call <= 2; ++call) {
    auto r = merge::MergeSeal(pdf, engine::EncodeStream(description));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(merge::GetSealCount(pdf), call);
  }
}

}  // namespace
