// Replays the fuzzing seeds (and any saved reproducers) of the open target as ordinary tests.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf_test_helpers.h"

namespace seal::engine {
namespace {

TEST(PdfCorpus, SeedsOpenResolveAndSave) {
  std::filesystem::path dir = std::filesystem::path(SEAL_SOURCE_DIR) / "fuzz/corpus/open";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    test::OpenedPdf doc(test::ReadFile(entry.path().string()), false);
    try {
      doc.pdf.Open(doc.file);
      for (int i = 0; i < doc.pdf.ObjectCount(); ++i) {
        try {
          if (TPDFIndirect* o = doc.pdf.Resolve(i); o && o->Stream()) o->Stream()->DecodedData();
        } catch (const EElPDFError&) {
        }
      }
      doc.pdf.NewDictionary();
      doc.pdf.SaveIncremental();
    } catch (const EElPDFError&) {
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace seal::engine
