// Replays the bitmap fuzz corpus (seeds and any saved crash inputs) as an ordinary test.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "test_util.h"

namespace seal::imaging {
namespace {

TEST(BitmapCorpus, OnlyImageErrorsEscape) {
  const std::filesystem::path dir = SEAL_SOURCE_DIR "/fuzz/corpus/bitmap";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    const std::string bytes = test::ReadFile(entry.path().string());
    try {
      const Bitmap bmp = ReadBmp(bytes);
      const Bitmap eight = ReduceTo8Bit(bmp);
      WhiteMask(bmp);
      EXPECT_EQ(ReadBmp(WriteBmp(eight)).Pixels(), eight.Pixels()) << entry.path();
      GaussianSmooth(bmp);
      MeasurePoints(bmp);
    } catch (const ImageError&) {
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace seal::imaging
