// What verify says about revisions: which one a signature covers, and what later ones changed
// (seals and signatures, or page content as in an incremental saving attack).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "cli_helpers.h"
#include "engine/document.h"
#include "platform/file.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The last match of a pattern's first group in the text.
std::string LastMatch(const std::string& text, const std::string& pattern) {
  // Keeps overwriting the result, so the last match wins. In a file with incremental updates that
  // is the newest trailer's value. An empty string means no match.
  std::regex re(pattern);
  std::string found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found = (*it)[1];
  return found;
}

// Returns the object number of page 1's /Contents when that entry is a reference. It returns 0
// when the entry is missing or is not a reference, for example an array, so callers check for a
// value above 0.
int ContentObjectOfFirstPage(const std::string& path) {
  auto file = platform::File::Open(path, platform::OpenMode::ReadOnly);
  engine::TElPDFDocument doc;
  doc.Open(file, engine::OpenMode::Full);
  auto* contents = doc.FileLayer().Resolve(doc.Pages().at(0).page)->Dict()->Find("Contents");
  auto* ref = contents ? contents->As<engine::TPDFRef>() : nullptr;
  return ref ? ref->Number() : 0;
}

// An update written by hand with a classic table that gives object `number` new stream data.
std::string ReplaceStreamUpdate(const std::string& pdf, int number, const std::string& data) {
  // Root, Size and the previous startxref are taken from the newest trailer, so the update links
  // to the current revision.
  const std::string root = LastMatch(pdf, R"(/Root\s+(\d+\s+\d+\s+R))");
  const std::string size = LastMatch(pdf, R"(/Size\s+(\d+))");
  const std::string prev = LastMatch(pdf, R"(startxref\s+(\d+))");
  std::string u = "\n";
  // The byte offset of the new object: the old length plus the one newline that starts the update.
  const size_t objectAt = pdf.size() + u.size();
  u += std::to_string(number) + " 0 obj\n<< /Length " + std::to_string(data.size()) +
       " >>\nstream\n" + data + "\nendstream\nendobj\n";
  // The xref section starts right after the object, and startxref below points to it.
  const size_t xrefAt = pdf.size() + u.size();
  char row[32];
  // A classic 20-byte entry: a 10-digit offset, a 5-digit generation, "n", and space plus newline.
  std::snprintf(row, sizeof row, "%010zu 00000 n \n", objectAt);
  // Two subsections: the free-list head for object 0, then one entry for the replaced object.
  u += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(number) + " 1\n" + row;
  // /Size is copied unchanged because the object number already exists; /Prev chains to the
  // previous cross-reference section.
  u += "trailer\n<< /Size " + size + " /Root " + root + " /Prev " + prev + " >>\nstartxref\n" +
       std::to_string(xrefAt) + "\n%%EOF\n";
  return u;
}

// python3 is required because these tests read verify's JSON through JsonQuery.
class Revisions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    pdf = dir.File("doc.pdf");
    WriteFile(pdf, ReadFile(kSample));
    p12 = dir.File("k.p12");
    WriteTestPkcs12(p12, "pw", 0);
  }
  // The password comes from PDFSEAL_PASSWORD, and the signature gets a visible picture at 50,50 on
  // page 1.
  RunResult Sign() {
    ScopedEnv env("PDFSEAL_PASSWORD", "pw");
    return Pdfseal({"sign", pdf, "--p12", p12, "--image", kSealBmp, "--x", "50", "--y", "50"});
  }

  TempDir dir;
  std::string pdf, p12;
};

// The signature creates revision 2 and the later seal revision 3, so the signature covers revision
// 2 only and still verifies.
TEST_F(Revisions, SealsAfterASignatureLeaveItValidForItsRevision) {
  // The example keeps its pages in an object stream: the older page must still be found.
  ASSERT_EQ(Sign().exitCode, 0);
  {
    ScopedEnv env("PDFSEAL_PASSWORD", "pw");
    ASSERT_EQ(Pdfseal({"stamp", pdf, "--image", kSealBmp, "--p12", p12}).exitCode, 0);
  }
  RunResult v = Pdfseal({"verify", "--json", pdf});
  EXPECT_EQ(v.exitCode, 0) << v.out;
  // The signature covers revision 2 of 3, and the later changes stay at the "signatures and seals"
  // level it allows.
  EXPECT_EQ(JsonQuery(v.out,
                      "d['signatures'][0]['coversWholeFile'], d['signatures'][0]['revision'], "
                      "d['signatures'][0]['modifications']['level'], len(d['revisions'])"),
            "False 2 signatures and seals 3");
  // The changes are collected as unique (page, role) pairs, sorted, so the order and repeats of
  // changes do not matter.
  EXPECT_EQ(JsonQuery(v.out,
                      "sorted(set((c['page'], c['role']) for c in "
                      "d['signatures'][0]['modifications']['changes']))"),
            "[(0, 'form'), (0, 'form resources'), (1, 'form resources'), (1, 'seal'), (1, 'seal "
            "appearance')]");
  // Changes within what the signature allows are counted; --details lists them, and what each
  // revision's cross-reference section writes.
  RunResult text = Pdfseal({"verify", pdf});
  EXPECT_THAT(text.out, HasSubstr("revision 2 only (later updates follow)\n"));
  EXPECT_THAT(text.out, HasSubstr(" allowed changes (--details lists them)\n"));
  EXPECT_THAT(text.out, Not(HasSubstr("page 1: seal (object ")));
  // Plain verify lists where each revision ends; the last one ends at the file's length.
  EXPECT_THAT(text.out, HasSubstr("\n  3: ends at " + std::to_string(ReadFile(pdf).size()) + "\n"));
  RunResult details = Pdfseal({"verify", "--details", pdf});
  EXPECT_EQ(details.exitCode, 0);
  EXPECT_THAT(details.out, HasSubstr("page 1: seal (object "));
  EXPECT_THAT(details.out, Not(HasSubstr("allowed change")));
  // With --details, each revision line also gives its cross-reference kind and the objects it
  // writes.
  EXPECT_THAT(details.out,
              MatchesRegex("(.|\n)*\n  3: ends at [0-9]+, cross-reference (table|stream), "
                           "[0-9]+ objects written \\([0-9, -]+\\)\n(.|\n)*"));
  // Without --details, the JSON omits the objects list of each revision.
  EXPECT_EQ(JsonQuery(v.out, "'objects' in d['revisions'][0]"), "False");
  RunResult json = Pdfseal({"verify", "--details", "--json", pdf});
  // The seal's field and appearance are among the objects the last revision writes.
  EXPECT_EQ(JsonQuery(json.out,
                      "set(c['object'] for c in d['signatures'][0]['modifications']['changes'] "
                      "if c['role'].startswith('seal')) <= set(d['revisions'][2]['objects']), "
                      "d['revisions'][2]['freed']"),
            "True []");
}

// Replacing page 1's content after signing is reported as a change beyond what the signature
// allows.
TEST_F(Revisions, ContentChangedAfterSigningIsFlagged) {
  ASSERT_EQ(Sign().exitCode, 0);
  const std::string signedBytes = ReadFile(pdf);
  // Page 1's content must be a single referenced stream, so it can be replaced whole.
  const int content = ContentObjectOfFirstPage(pdf);
  ASSERT_GT(content, 0);
  const std::string update =
      ReplaceStreamUpdate(signedBytes, content, "BT /F1 24 Tf 72 700 Td (Pay 1,000,000) Tj ET");
  const std::string updateFile = dir.File("update.b64");
  WriteFile(updateFile, engine::EncodeStream(update));
  RunResult a = Pdfseal({"append", pdf, updateFile});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  // append adds exactly the decoded update after the signed bytes and nothing else.
  ASSERT_EQ(ReadFile(pdf), signedBytes + update);

  RunResult v = Pdfseal({"verify", "--json", pdf});
  EXPECT_EQ(v.exitCode, 1);
  // The signed bytes still verify (valid), but the signature is not ok and the document is not
  // valid, because of what follows its revision.
  EXPECT_EQ(JsonQuery(v.out,
                      "d['signatures'][0]['valid'], d['signatures'][0]['coversWholeFile'], "
                      "d['signatures'][0]['revision'], d['signatures'][0]['ok'], d['valid']"),
            "True False 2 False False");
  EXPECT_EQ(JsonQuery(v.out,
                      "[(c['page'], c['role'], c['detail'], c['level']) for c in "
                      "d['signatures'][0]['modifications']['changes']]"),
            "[(1, 'page content', 'changed', 'other changes')]");
  RunResult text = Pdfseal({"verify", pdf});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_THAT(text.out, HasSubstr("revision 2 only (later updates follow)\n"));
  EXPECT_THAT(text.out, HasSubstr("page 1: page content (object " + std::to_string(content) +
                                  ") changed [other changes]\n"));
  EXPECT_THAT(text.out, HasSubstr("NOT OK"));
  // poppler agrees that the signature no longer covers the whole document.
  if (HaveTool("pdfsig")) {
    RunResult p = test::Run({"pdfsig", pdf});
    EXPECT_THAT(p.out, HasSubstr("Not total document signed"));
  }
}

}  // namespace
}  // namespace seal::test
