// Loading an object must not load what it refers to: a damaged object that nobody asks for
// cannot fail an operation, and opening a large file stays cheap.
#include <gtest/gtest.h>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/pdf_file.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "test_util.h"

namespace {

using namespace seal;

TEST(LazyLoading, ResolvingAnObjectLeavesItsReferencesUnloaded) {
  test::TempDir dir;
  const std::string path = dir.File("doc.pdf");
  // Object 3 (the page) is damaged; the catalog and the page tree refer to it.
  test::WriteFile(
      path, test::BuildPdf("%PDF-1.4\n"
                           "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                           "{{obj 2}}\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
                           "{{obj 3}}\n<</Type/Page/Parent 2 0 R @@@ >>\nendobj\n"
                           "{{xref}}trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n{{startxref}}\n"
                           "%%EOF\n"));
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TPDFFile pdf;
  pdf.Open(file);
  ASSERT_NE(pdf.Root(), nullptr);
  engine::TPDFIndirect* pages = pdf.Resolve(2);
  ASSERT_NE(pages, nullptr);
  EXPECT_NE(pages->Dict()->Find("Kids"), nullptr);
  // Only asking for the page itself meets the damage.
  EXPECT_THROW(pdf.Resolve(3), engine::EElPDFError);
}

TEST(LazyLoading, FindingAPageLoadsNoPageAfterIt) {
  test::TempDir dir;
  const std::string path = dir.File("doc.pdf");
  // The second page is damaged: sealing the first one never meets it.
  test::WriteFile(
      path, test::BuildPdf("%PDF-1.4\n"
                           "{{obj 1}}\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                           "{{obj 2}}\n<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>\nendobj\n"
                           "{{obj 3}}\n<</Type/Page/Parent 2 0 R>>\nendobj\n"
                           "{{obj 4}}\n<</Type/Page/Parent 2 0 R @@@ >>\nendobj\n"
                           "{{xref}}trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n{{startxref}}\n"
                           "%%EOF\n"));
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Full);
  const engine::TElPDFPageInfo* first = doc.FindPage(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->page.number, 3);
  // Asking for every page meets the damage, each time it is asked.
  EXPECT_THROW(doc.PageCount(), engine::EElPDFError);
  EXPECT_THROW(doc.FindPage(1), engine::EElPDFError);
  EXPECT_EQ(doc.FindPage(0), first);
}

}  // namespace
