/*
 * Checks the object layer through object 5 of small documents. Parsed objects written back
 * reproduce their source bytes exactly, both before and after a lazily read dictionary is built.
 * Values decode as expected: escapes, odd hex, name escapes, references and rounded numbers. Edits
 * keep untouched bytes, and parse errors and table mismatches carry fixed texts. Number,
 * text-string and date helpers format and parse as expected.
 */
#include "engine/pdf_objects.h"

#include <gtest/gtest.h>

#include "pdf_test_helpers.h"

namespace seal::engine {
namespace {

using test::BuildPdf;
using test::OpenedPdf;
using test::ThrownText;

// A document whose object 5 holds `body`, placed before the table.
std::string WithObject5(const std::string& body) {
  // The body follows the object heading directly, so each body brings its own leading whitespace
  // and can be compared byte for byte.
  return BuildPdf("%PDF-1.4\n{{obj 1}}\n<</Type/Catalog>>\nendobj\n{{obj 5}}" + body +
                  "endobj\n{{xref}}trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n{{startxref}}\n"
                  "%%EOF\n");
}

TEST(PdfObjects, UnchangedObjectsRebuildTheirSourceBytes) {
  const std::string bodies[] = {
      "\n<< /Type /Page %note\r\n  /A#20B [1  0 R 2.50 -.5 +3 (a\\(b\\)\\101) <0A1f>]"
      "/C<</D null/E true>>   >>\n",
      " [ 1 2 [3] ( nested (parens) ) /N#2fx false ] ",
      "\n42\n",
      // Spellings this layer would not write itself, and uncommon whitespace.
      "<</N [007 -0 1.2.3 +.5 1.50 4.]\t\t/caf\xe9 /A#41 /R [1  0 R 2 0\r\nR]\f%c\r\r/S 1>>\r\n",
  };
  for (const auto& body : bodies) {
    OpenedPdf doc(WithObject5(body));
    TPDFIndirect* o = doc.pdf.Resolve(5);
    ASSERT_NE(o, nullptr) << body;
    // Write appends to the text that ObjTrail starts it with, and together they must equal the
    // body, leading and trailing whitespace included.
    std::string text = o->ObjTrail();
    o->Object()->Write(text);
    EXPECT_EQ(text, body);
    // Built member by member (a dictionary read from the file is text until then).
    if (auto* d = o->Dict()) {
      // Count forces the dictionary to be built, and writing it again must still give the same
      // bytes.
      ASSERT_GT(d->Count(), 0u);
      text = o->ObjTrail();
      o->Object()->Write(text);
      EXPECT_EQ(text, body);
    }
  }
}

TEST(PdfObjects, ParsedValuesDecode) {
  OpenedPdf doc(WithObject5("<</S (a\\(b\\)\\101\\\r\nz)/H <48 6>/N /A#20B/R 3 0 R/X 1.5>>\n"));
  TPDFDictionary* d = doc.pdf.Resolve(5)->Dict();
  ASSERT_NE(d, nullptr);
  // \101 is octal for 'A', and a backslash before CRLF continues the line, so both CR and LF are
  // dropped.
  EXPECT_EQ(d->GetString("S"), "a(b)Az");
  // The odd final hex digit is padded with 0, so <48 6> gives 0x48 0x60.
  EXPECT_EQ(d->GetString("H"), std::string("H`"));
  // #20 in a name stands for a space.
  EXPECT_EQ(d->GetName("N"), "A B");
  auto* r = d->Find("R")->As<TPDFRef>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Number(), 3);
  EXPECT_EQ(d->GetInt("X"), 2);  // halves round upward
  EXPECT_EQ(d->GetIntRequired("X"), 2);
  // A value of the wrong type fails with the same text as a missing key.
  EXPECT_EQ(ThrownText<engine::EElPDFError>([&] { d->GetNameRequired("S"); }), "Object not found");
  EXPECT_EQ(ThrownText<engine::EElPDFError>([&] { d->GetStringRequired("Missing"); }),
            "Object not found");
}

TEST(PdfObjects, EditedDictionaryKeepsUntouchedBytes) {
  OpenedPdf doc(WithObject5("<< /A  1 /B (x) >>\n"));
  TPDFDictionary* d = doc.pdf.Resolve(5)->Dict();
  d->SetInt("A", 7);
  d->SetName("C", "D");
  d->SetString("E", "\x01\xff", true);
  d->SetRect("R", 0, 0, 10, 20);
  // The new keys are appended before ">>" with no separating space, while the original "/A  7"
  // spacing stays.
  EXPECT_EQ(d->ToString(), "<< /A  7 /B (x) /C /D/E <01ff>/R [0 0 10 20 ]>>");
}

TEST(PdfObjects, ParseErrorsCarryTheirTexts) {
  struct Case {
    std::string body, error;
  } cases[] = {
      {"<</A 1>> 2 ", "Bad object"},
      {"[1 2> ", "Unexpected character"},
      {" foo ", "Unexpected character"},
      {"[1 2] stream\nabc\nendstream\n", "Illegal stream dictionary"},
      {"<</Length 5>>stream\nab\nendstream\n", "Invalid stream data"},
      {"<</Length 5 0 R>>stream\nab\nendstream\n", "Invalid stream data"},
      {"<</Length 9 0 R>>stream\nab\nendstream\n", "Invalid stream data"},
      {std::string(300, '[') + std::string(300, ']'), "Bad object"},
      {"(never closed ", "Unexpected EOF"},
  };
  for (const auto& c : cases) {
    OpenedPdf doc(WithObject5(c.body));
    EXPECT_EQ(ThrownText<engine::EElPDFError>([&] { doc.pdf.Resolve(5); }), c.error) << c.body;
  }
}

TEST(PdfObjects, TableMismatchesAreReported) {
  // Object 5's row points at object 6, object 7's row at a bare dictionary.
  std::string body = "%PDF-1.4\n1 0 obj\n<</Type/Catalog>>\nendobj\n";
  size_t o6 = body.size();
  body += "6 0 obj 1 endobj\n";
  size_t bare = body.size();
  body += "<</Bare 1>>\n";
  size_t xref = body.size();
  char row[32];
  auto entry = [&](size_t off) {
    // Each row is 20 bytes, ending in a space and LF.
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", off);
    return std::string(row);
  };
  // The rows are: the free head, object 1 at 9, objects 2 to 4 free, objects 5 and 6 both at
  // object 6's offset, and object 7 at the bare dictionary.
  body += "xref\n0 8\n0000000000 65535 f \n" + entry(9) + "0000000000 00000 f \n" +
          "0000000000 00000 f \n0000000000 00000 f \n" + entry(o6) + entry(o6) + entry(bare) +
          "trailer\n<</Size 8/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  OpenedPdf doc(body);
  EXPECT_EQ(ThrownText<engine::EElPDFError>([&] { doc.pdf.Resolve(5); }),
            "possible error in Xref table: indirect expected 5:0, got 6:0");
  EXPECT_EQ(ThrownText<engine::EElPDFError>([&] { doc.pdf.Resolve(7); }),
            "Indirect object expected");
  EXPECT_NE(doc.pdf.Resolve(6), nullptr);
  // A free entry resolves to nullptr rather than throwing.
  EXPECT_EQ(doc.pdf.Resolve(2), nullptr);  // free
}

TEST(PdfObjects, NumbersAreWrittenWithoutExponents) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.7, "0.7"},         {70, "70"},
               {1000000, "1000000"}, {595.5, "595.5"},
               {-0.25, "-0.25"},     {1234567.5, "1234568"},
               {1e-7, "0.0000001"},  {3000000000.0, "3000000000"}};
  // For example, 1234567.5 is written as "1234568", and 1e-7 is spelled out as "0.0000001".
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.v), c.text) << c.v;
  EXPECT_EQ(RoundHalfUp(595.5), 596);
  // Halves round toward positive infinity, so -0.5 gives 0, not -1.
  EXPECT_EQ(RoundHalfUp(-0.5), 0);
  EXPECT_EQ(RoundHalfUp(2.49), 2);
}

TEST(PdfObjects, TextStringsAndDates) {
  EXPECT_EQ(EncodeTextString("plain"), "plain");
  EXPECT_EQ(DecodeTextString(std::string("\xFE\xFF\0A\0B", 6)), "AB");
  // A byte-order mark followed by an odd number of bytes is not decoded and comes back unchanged.
  EXPECT_EQ(DecodeTextString(std::string("\xFE\xFF\0", 3)), std::string("\xFE\xFF\0", 3));
  platform::DateTime t{2024, 2, 29, 13, 5, 9};
  EXPECT_EQ(FormatDate(t), "D:20240229130509");
  EXPECT_EQ(ParseDate("D:20240229130509"), t);
  EXPECT_EQ(ParseDate("20240229130509"), t);
  // 2023 is not a leap year, so 29 February fails and yields a zero date, as does a truncated
  // string with month 13.
  EXPECT_TRUE(ParseDate("D:20230229000000").IsZero());
  EXPECT_TRUE(ParseDate("D:2024131").IsZero());
}

}  // namespace
}  // namespace seal::engine
