// Loading an object must not load what it refers to: a damaged object that nobody asks for
// cannot fail an operation, and opening a large file stays cheap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// A file whose object 4 is dict, either plain or packed into object stream 3.
std::string FileWithDictionary(const std::string& dict, bool packed) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<int64_t> at(6, 0);
  auto add = [&](int n, const std::string& body) {
    at[size_t(n)] = int64_t(pdf.size());
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<</Type/Catalog>>");
  const std::string members = "4 0 " + dict + " ";
  if (packed)
    add(3, "<</Type/ObjStm/N 1/First 4/Length " + std::to_string(members.size()) + ">>stream\n" +
               members + "\nendstream");
  else
    add(4, dict);
  at[5] = int64_t(pdf.size());
  auto row = [](int type, int64_t field, int index) {
    std::string r(1, char(type));
    for (int i = 3; i >= 0; --i) r += char((field >> (8 * i)) & 0xff);
    return r + char(index);
  };
  const std::string rows =
      row(0, 0, 255) + row(1, at[1], 0) + row(0, 0, 0) +
      (packed ? row(1, at[3], 0) + row(2, 3, 0) : row(0, 0, 0) + row(1, at[4], 0)) +
      row(1, at[5], 0);
  pdf += "5 0 obj\n<</Type/XRef/Size 6/Root 1 0 R/W[1 4 1]/Length " + std::to_string(rows.size()) +
         ">>stream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(at[5]) +
         "\n%%EOF\n";
  return pdf;
}

// A dictionary read from the file builds a value only when asked for it by key; counting,
// iterating or changing it builds the rest, and the values handed out before stay the same
// objects. Its bytes stay those of the source either way.
TEST(LazyLoading, DictionaryMembersAreBuiltWhenAskedAndKeepTheirBytes) {
  const std::string dict = "<< /A 1 %note\r\n/B [1  2]/C (x\\)) /B 3 >>";
  for (bool packed : {false, true}) {
    test::TempDir dir;
    const std::string path = dir.File("doc.pdf");
    test::WriteFile(path, FileWithDictionary(dict, packed));
    auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
    engine::TPDFFile f;
    f.Open(file);
    engine::TPDFDictionary* d = f.Resolve(4) ? f.Resolve(4)->Dict() : nullptr;
    ASSERT_NE(d, nullptr) << packed;
    EXPECT_TRUE(d->IsLazy());
    auto* b = d->LookupAs<engine::TPDFArray>("B");  // the first of two /B
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Count(), 2u);
    EXPECT_EQ(d->GetString("C"), "x)");
    EXPECT_EQ(d->Find("D"), nullptr);
    EXPECT_TRUE(d->IsLazy());
    EXPECT_EQ(d->ToString(), dict);
    ASSERT_EQ(d->Count(), 4u);
    EXPECT_FALSE(d->IsLazy());
    EXPECT_EQ(d->ValueAt(1), b);
    EXPECT_EQ(d->ToString(), dict);
    b->Remove(1);
    d->SetInt("A", 7);
    EXPECT_EQ(d->ToString(), "<< /A 7 %note\r\n/B [1  ]/C (x\\)) /B 3 >>");
  }
}
