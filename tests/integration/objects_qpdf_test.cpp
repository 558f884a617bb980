// Incremental updates of files written by qpdf, judged by qpdf itself.
#include <gtest/gtest.h>

#include "engine/pdf_file.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "test_util.h"

namespace seal::engine {
namespace {

// One qpdf rewrite of the minimal fixture. objectStreams is passed to qpdf as its --object-streams
// value, and xrefStream is what UsesXrefStream must report for the rewritten file and for every
// update saved on it.
struct Form {
  const char* name;
  const char* objectStreams;
  bool xrefStream;
};

class ObjectsQpdf : public ::testing::TestWithParam<Form> {};

// Opens the file, changes one object, appends a new one and saves; checks the structure.
void UpdateAndCheck(const std::string& path, bool xrefStream) {
  // The bytes as they were before this update. The checks after the save compare against them to
  // show that the save only appended.
  const std::string before = test::ReadFile(path);
  // The startxref of the file as opened. The appended section's /Prev must name this offset, so
  // that the new section chains back to the one it extends.
  int64_t oldStart = 0;
  {
    // The braces end file and pdf before the saved bytes are read back and before qpdf runs on the
    // same path.
    platform::File file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    TPDFFile pdf;
    pdf.Open(file);
    EXPECT_EQ(pdf.UsesXrefStream(), xrefStream);
    oldStart = pdf.LastStartXref();
    TPDFDictionary* root = pdf.Root();
    ASSERT_NE(root, nullptr);
    // A new indirect object referenced from the trailer. The update therefore both adds an object
    // and changes the trailer.
    TPDFIndirect* info = pdf.NewDictionary();
    info->Dict()->SetString("Producer", "objects test");
    pdf.Trailer().SetRef("Info", info);
    TPDFIndirect* catalog = root->Owner();
    ASSERT_NE(catalog, nullptr);
    // The catalog is edited through its dictionary, and MarkChanged is then called on the owning
    // indirect object, so the catalog is among the objects the incremental save writes again.
    root->SetName("PageMode", "UseOutlines");
    pdf.MarkChanged(catalog);
    pdf.SaveIncremental();
  }
  const std::string after = test::ReadFile(path);
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << "old bytes are not a prefix";
  // The search starts at the old length, so only the appended bytes can match. If oldStart were
  // 1234, the text "/Prev 1234" must appear past the original end.
  EXPECT_NE(after.find("/Prev " + std::to_string(oldStart), before.size()), std::string::npos);
  auto check = test::Run({"qpdf", "--check", path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // The second qpdf run has to parse the cross-reference data, whichever form it takes. Only its
  // exit code is judged.
  auto json = test::Run({"qpdf", "--show-xref", path});
  EXPECT_EQ(json.exitCode, 0) << json.err;

  // A fresh read-only open confirms that the update keeps the xref form and that both edits read
  // back.
  platform::File file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  TPDFFile pdf;
  pdf.Open(file);
  EXPECT_EQ(pdf.UsesXrefStream(), xrefStream);
  EXPECT_EQ(pdf.Root()->GetName("PageMode"), "UseOutlines");
  auto* info = pdf.Trailer().LookupAs<TPDFDictionary>("Info");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetString("Producer"), "objects test");
}

TEST_P(ObjectsQpdf, UpdateKeepsTheFileValid) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  test::TempDir dir;
  std::string src = dir.File("src.pdf"), out = dir.File("out.pdf");
  test::WriteFile(src, test::BuildPdf(test::MinimalPdfTemplate()));
  auto r =
      test::Run({"qpdf", std::string("--object-streams=") + GetParam().objectStreams, src, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  UpdateAndCheck(out, GetParam().xrefStream);
  // A second update on top of the first.
  UpdateAndCheck(out, GetParam().xrefStream);
  platform::File file = platform::File::Open(out, platform::OpenMode::ReadOnly);
  TPDFFile pdf;
  pdf.Open(file);
  // qpdf's rewrite plus the two incremental updates.
  EXPECT_EQ(pdf.RevisionCount(), 3);
}

// The lambda turns each Form's name into the instance suffix, giving ObjectsQpdf with classic and
// streams.
INSTANTIATE_TEST_SUITE_P(Forms, ObjectsQpdf,
                         ::testing::Values(Form{"classic", "disable", false},
                                           Form{"streams", "generate", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectsQpdfPages, EveryObjectOfAManyPageFileResolves) {
  if (!test::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  test::TempDir dir;
  std::string src = dir.File("src.pdf"), out = dir.File("many.pdf");
  test::WriteFile(src, test::BuildPdf(test::MinimalPdfTemplate()));
  std::vector<std::string> argv = {"qpdf", "--empty", "--object-streams=generate", "--pages"};
  // Listing the one-page source 30 times after --pages makes qpdf build a 30-page file on top of
  // --empty, with object streams, so most objects are reached through a compressed stream.
  for (int i = 0; i < 30; ++i) argv.push_back(src);
  argv.push_back("--");
  argv.push_back(out);
  auto r = test::Run(argv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  platform::File file = platform::File::Open(out, platform::OpenMode::ReadOnly);
  TPDFFile pdf;
  pdf.Open(file);
  int pages = 0;
  // Numbering starts at 1 because object 0 heads the free list. A null from Resolve is skipped
  // rather than failed.
  for (int i = 1; i < pdf.ObjectCount(); ++i) {
    TPDFIndirect* o = pdf.Resolve(i);
    if (o && o->Dict() && o->Dict()->GetName("Type") == "Page") ++pages;
    if (o && o->Stream()) {
      EXPECT_NO_THROW(o->Stream()->DecodedData());
    }
  }
  // One page object per copy of the source.
  EXPECT_EQ(pages, 30);
}

}  // namespace
}  // namespace seal::engine
