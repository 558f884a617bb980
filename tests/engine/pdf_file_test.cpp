/*
 * Exercises TPDFFile on documents built by BuildPdf from templates with {{...}} markers and opened
 * through OpenedPdf. It covers reading classic tables and cross-reference streams, picking the
 * newest revision along /Prev chains, and the exact error text for each broken trailer or table.
 * It also covers incremental saves that append a new section after the original bytes and leave
 * them untouched when the save fails or is cancelled. DeflatedZeros builds very large zlib input
 * cheaply, so the inflater's output cap can be tested.
 */
#include "engine/pdf_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "pdf_test_helpers.h"

namespace seal::engine {
namespace {

using test::BuildPdf;
using test::OpenedPdf;
using test::ThrownText;

// Holds only the catalog and an empty page tree, and each test appends its own table, trailer and
// revisions.
const std::string kObjects =
    "%PDF-1.4\n{{obj 1}}\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
    "{{obj 2}}\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n";

// Adding 9 skips the keyword, and stoll skips the line break before the number.
int64_t StartXrefOf(const std::string& bytes) {
  size_t p = bytes.rfind("startxref");
  return std::stoll(bytes.substr(p + 9));
}

TEST(PdfFile, OpensClassicTableAndFindsLastEofBehindGarbage) {
  // Junk after the real %%EOF, including a truncated "%%EO", must not stop the opener from finding
  // the last complete marker.
  std::string pdf = BuildPdf(test::MinimalPdfTemplate()) + "garbage line\n%%EO\nmore\n";
  OpenedPdf doc(pdf);
  EXPECT_FALSE(doc.pdf.UsesXrefStream());
  EXPECT_EQ(doc.pdf.Root()->GetName("Type"), "Catalog");
  // Size comes from the trailer and counts object 0 through object 4.
  EXPECT_EQ(doc.pdf.Size(), 5);
  EXPECT_EQ(doc.pdf.RevisionCount(), 1);
  TPDFStream* content = doc.pdf.Resolve(4)->Stream();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->DecodedData(), "0 0 m 100 100 l S");
}

TEST(PdfFile, OpensCrossReferenceStream) {
  OpenedPdf doc(BuildPdf(test::MinimalXrefStreamPdfTemplate()));
  EXPECT_TRUE(doc.pdf.UsesXrefStream());
  EXPECT_EQ(doc.pdf.Root()->GetName("Type"), "Catalog");
  EXPECT_EQ(doc.pdf.Resolve(3)->Dict()->GetName("Type"), "Page");
}

TEST(PdfFile, NewestRevisionWinsAndPrevLoopsEnd) {
  std::string t = kObjects +
                  "{{xref}}trailer\n<</Size 3/Root 1 0 R/Info (old)>>\nstartxref\n{{startxref}}\n"
                  "%%EOF\n{{obj 2}}\n<</Type/Pages/Kids[]/Count 0/New true>>\nendobj\n"
                  "{{xref}}trailer\n<</Size 3/Root 1 0 R/Prev {{prev}}>>\nstartxref\n"
                  "{{startxref}}\n%%EOF\n";
  OpenedPdf doc(BuildPdf(t));
  // The newer trailer has no /Info, so Trailer() shows the newest revision only, and object 2
  // comes from the newer section.
  EXPECT_EQ(doc.pdf.RevisionCount(), 2);
  EXPECT_FALSE(doc.pdf.Trailer().Has("Info"));
  EXPECT_NE(doc.pdf.Resolve(2)->Dict()->Find("New"), nullptr);

  // /Prev pointing at its own section.
  std::string loop = kObjects +
                     "{{xref}}trailer\n<</Size 3/Root 1 0 R/Prev {{startxref}}>>\nstartxref\n"
                     "{{startxref}}\n%%EOF\n";
  // A /Prev pointing back at its own section is followed once, and the loop ends there.
  OpenedPdf looped(BuildPdf(loop));
  EXPECT_EQ(looped.pdf.RevisionCount(), 1);
}

TEST(PdfFile, MalformedRowDropsOnlyItsSection) {
  std::string t = kObjects +
                  "{{xref}}trailer\n<</Size 3/Root 1 0 R>>\nstartxref\n{{startxref}}\n%%EOF\n"
                  "{{obj 2}}\n<</Type/Pages/Kids[]/Count 0/New true>>\nendobj\n"
                  "{{xref}}trailer\n<</Size 3/Root 1 0 R/Prev {{prev}}>>\nstartxref\n"
                  "{{startxref}}\n%%EOF\n";
  std::string pdf = BuildPdf(t);
  // The row for object 2 in the newer table starts 9 bytes after "xref\n2 1\n". Putting 'x' into
  // its offset spoils only that section, so object 2 falls back to the older revision without
  // /New.
  size_t row = pdf.rfind("xref\n2 1\n") + 9;
  pdf[row + 3] = 'x';  // non-numeric offset in the newer table
  OpenedPdf doc(pdf);
  EXPECT_EQ(doc.pdf.Resolve(2)->Dict()->Find("New"), nullptr);
  EXPECT_EQ(doc.pdf.Resolve(2)->Dict()->GetName("Type"), "Pages");
}

TEST(PdfFile, OpenErrorsCarryTheirTexts) {
  const std::string xs = kObjects;
  struct Case {
    std::string pdf, error;
  } cases[] = {
      {"%PDF-1.4\nnothing here\n", "Bad document trailer"},
      {BuildPdf(kObjects + "{{xref}}trailer\n<</Size 3>>\nstartxref\n{{startxref}}\n%%EOF\n"),
       "Bad document trailer"},
      {BuildPdf(kObjects + "{{xref}}trailer\n<</Size 3/Root 1 0 R>>\nstartxref\n5\n%%EOF\n"),
       "Unsupported document version"},
      {BuildPdf(kObjects + "{{xref}}trailer\n<</Size 3/Root 1 0 R>>\nstartxref\n99999\n%%EOF\n"),
       "Unsupported document version"},
      {BuildPdf(xs + "{{xrefstream 3 /Root 1 0 R/W[1 9 1]}}startxref\n{{startxref}}\n%%EOF\n"),
       "Unsupported field size: 9"},
      {BuildPdf(xs + "{{xrefstream 3 /Root 1 0 R/W[1 4]}}startxref\n{{startxref}}\n%%EOF\n"),
       "Invalid W entry in a cross-reference stream"},
      {BuildPdf(xs + "{{xrefstream 3 /Root 1 0 R/W[0 0 0]}}startxref\n{{startxref}}\n%%EOF\n"),
       "Invalid W entry in a cross-reference stream"},
      {BuildPdf(xs + "{{xrefstream 3 /Root 1 0 R/Index[1]}}startxref\n{{startxref}}\n%%EOF\n"),
       "Invalid index"},
      {BuildPdf(xs + "{{xrefstream 3 /Root 1 0 R/Index[0 900000]}}startxref\n{{startxref}}\n"
                     "%%EOF\n"),
       "Invalid cross-reference stream data"},
      {BuildPdf(xs + "{{xrefstream 3 /Root 1 0 R/Filter/LZWDecode}}startxref\n{{startxref}}\n"
                     "%%EOF\n"),
       "Unsupported encoding filter"},
      {BuildPdf(xs + "{{xrefstream 3 /Root 1 0 R/Filter/FlateDecode/DecodeParms<</Predictor 2>>}}"
                     "startxref\n{{startxref}}\n%%EOF\n"),
       "Decompression failed, inflate returned [-3]"},
  };
  for (const auto& c : cases) {
    // With false, the document is left unopened so Open can be called here and its exception
    // caught.
    OpenedPdf doc(c.pdf, false);
    EXPECT_EQ(ThrownText<engine::EElPDFError>([&] { doc.pdf.Open(doc.file); }), c.error) << c.pdf;
    // A failed Open must leave nothing half open.
    EXPECT_FALSE(doc.pdf.IsOpen());
  }
}

TEST(PdfFile, IncrementalSaveWithClassicTable) {
  OpenedPdf doc(BuildPdf(test::MinimalPdfTemplate()));
  const std::string before = doc.Bytes();
  const int64_t oldStart = doc.pdf.LastStartXref();
  TPDFIndirect* catalog = doc.pdf.Resolve(1);
  catalog->Dict()->SetName("PageMode", "UseNone");
  doc.pdf.MarkChanged(catalog);
  doc.pdf.MarkChanged(catalog);  // written once
  TPDFIndirect* fresh = doc.pdf.NewDictionary();
  // The new object takes the next free number, 5, and Size grows to 6.
  EXPECT_EQ(fresh->Number(), 5);
  EXPECT_EQ(doc.pdf.Size(), 6);
  // With the true flag the string is written in hex, as the <00000000> check below shows.
  fresh->Dict()->SetString("Contents", std::string(4, '\0'), true);
  doc.pdf.SaveIncremental();

  const std::string after = doc.Bytes();
  ASSERT_EQ(after.compare(0, before.size(), before), 0);
  const std::string update = after.substr(before.size());
  // The appended update begins with a line break, so the rewritten catalog sits one byte past the
  // old end of file.
  const int64_t cat = int64_t(before.size()) + 1;
  char expectTable[256];
  // The expected table is built with CRLF rows. Subsection "0 2" holds the free head and the
  // catalog at its 10-digit offset, and "5 1" opens the subsection for the new object.
  std::snprintf(expectTable, sizeof expectTable,
                "xref\r\n0 2\r\n0000000000 65535 f\r\n%010lld 00000 n\r\n5 1\r\n",
                static_cast<long long>(cat));
  EXPECT_NE(update.find(expectTable), std::string::npos) << update;
  EXPECT_EQ(update.rfind("1 0 obj"), 1u);  // once, right after the line break
  // The new trailer chains back to the previous table through /Prev.
  EXPECT_NE(update.find("/Prev " + std::to_string(oldStart) + " "), std::string::npos);
  EXPECT_EQ(after.substr(size_t(StartXrefOf(after)), 4), "xref");
  EXPECT_TRUE(update.ends_with("%%EOF\r\n"));
  // Nested objects know where they were written (what a signature patch needs).
  TPDFObject* contents = fresh->Dict()->Find("Contents");
  // WrittenAt and WrittenLength locate a nested value's bytes in the saved file, so those bytes
  // can later be patched in place.
  EXPECT_EQ(after.substr(size_t(contents->WrittenAt()), size_t(contents->WrittenLength())),
            "<00000000>");
  EXPECT_EQ(after.substr(size_t(fresh->WrittenAt()), 7), "5 0 obj");

  OpenedPdf again(after);
  EXPECT_EQ(again.pdf.Root()->GetName("PageMode"), "UseNone");
  EXPECT_EQ(again.pdf.RevisionCount(), 2);
  EXPECT_NE(again.pdf.Resolve(5), nullptr);
}

TEST(PdfFile, IncrementalSaveWithCrossReferenceStream) {
  OpenedPdf doc(BuildPdf(test::MinimalXrefStreamPdfTemplate()));
  const std::string before = doc.Bytes();
  TPDFIndirect* page = doc.pdf.Resolve(3);
  page->Dict()->SetInt("Rotate", 90);
  doc.pdf.MarkChanged(page);
  doc.pdf.SaveIncremental();

  const std::string after = doc.Bytes();
  ASSERT_EQ(after.compare(0, before.size(), before), 0);
  const int64_t at = StartXrefOf(after);
  const std::string stream = after.substr(size_t(at));
  // The update's cross-reference stream is object 6. Its /Index lists object 3 (the page) and
  // object 6 itself, and /Size becomes 7.
  EXPECT_EQ(
      stream.rfind("6 0 obj\n<</Index [3 1 6 1] /W [1 4 1] /Type /XRef /Size 7 /Root 1 0 R", 0), 0u)
      << stream;
  size_t data = stream.find("stream\r\n") + 8;
  const int64_t pageAt = int64_t(before.size()) + 1;
  // With W [1 4 1], each row is a type byte of 1, a 4-byte big-endian offset and a 1-byte
  // generation. The first row is the page at pageAt, the second the stream itself at its own
  // startxref offset, and CRLF follows.
  std::string expect = {1,
                        char(pageAt >> 24),
                        char(pageAt >> 16),
                        char(pageAt >> 8),
                        char(pageAt),
                        0,
                        1,
                        char(at >> 24),
                        char(at >> 16),
                        char(at >> 8),
                        char(at),
                        0,
                        '\r',
                        '\n'};
  EXPECT_EQ(stream.substr(data, 14), expect);
  // This save ends with a bare "%%EOF", unlike the CRLF after the classic table.
  EXPECT_TRUE(after.ends_with("%%EOF"));

  OpenedPdf again(after);
  EXPECT_TRUE(again.pdf.UsesXrefStream());
  EXPECT_EQ(again.pdf.Resolve(3)->Dict()->GetInt("Rotate"), 90);
  EXPECT_EQ(again.pdf.Size(), 7);
}

TEST(PdfFile, FailedOrCancelledSaveLeavesTheFileAsItWas) {
  OpenedPdf doc(BuildPdf(test::MinimalPdfTemplate()));
  const std::string before = doc.Bytes();
  TPDFIndirect* s = doc.pdf.NewStream();
  s->Stream()->SetData(std::string(3 << 20, 'x'));  // more than one output block
  // The injected failure hits after 1 MB of the 3 MB stream, so the save throws partway through
  // writing.
  platform::InjectWriteFailureAfter(1 << 20);
  EXPECT_THROW(doc.pdf.SaveIncremental(), platform::FileError);
  platform::InjectWriteFailureAfter(-1);
  EXPECT_EQ(doc.Bytes(), before);

  // A progress callback that returns false cancels the save with its own text, and the file again
  // keeps its old bytes.
  EXPECT_EQ(
      ThrownText<engine::EElPDFError>([&] { doc.pdf.SaveIncremental([](int) { return false; }); }),
      "Interrupted by user");
  EXPECT_EQ(doc.Bytes(), before);
}

// A zlib stream of megabytes * 1 MB of zeros. After a full flush the compressor starts afresh,
// so every 1 MB block compresses to the same bytes: the stream is built by repeating one block
// instead of compressing hundreds of megabytes.
std::string DeflatedZeros(int megabytes) {
  z_stream z{};
  // Level 1 compression is enough, since only repeatable blocks matter.
  deflateInit(&z, 1);
  const std::string zeros(1 << 20, '\0');
  // Each call feeds the same 1 MB of zeros and drains output in 64 KB steps until the buffer is no
  // longer filled.
  auto compress = [&](int flush) {
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  // The first call carries the zlib header, so it is kept apart from the block that repeats.
  std::string packed = compress(Z_FULL_FLUSH);  // header and first block
  const std::string block = compress(Z_FULL_FLUSH);
  // This confirms that a block compressed after a full flush is identical on the next round, which
  // is what the repetition relies on.
  EXPECT_EQ(compress(Z_FULL_FLUSH), block);
  deflateEnd(&z);
  for (int i = 1; i < megabytes; ++i) packed += block;
  // An empty final block, then the Adler-32 of the zeros (a = 1, b = length mod 65521).
  const uint32_t adler = uint32_t((uint64_t(megabytes) << 20) % 65521) << 16 | 1;
  packed += std::string("\x03\x00", 2);
  // The checksum is appended most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) packed += char((adler >> shift) & 0xff);
  return packed;
}

TEST(PdfFile, DeflatedZerosIsAValidStream) {
  const std::string packed = DeflatedZeros(3);
  // The buffer is exactly 3 MB, so uncompress returns Z_OK only if the stream fits and has a valid
  // checksum.
  std::string out(3 << 20, 'x');
  uLongf size = uLongf(out.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())),
            Z_OK);
  EXPECT_EQ(size, uLongf(3 << 20));
  EXPECT_EQ(out, std::string(3 << 20, '\0'));
}

TEST(PdfFile, InflateOutputIsBounded) {
  // 320 MB of zeros deflated to about 300 KB: past the absolute cap of the inflater.
  const std::string packed = DeflatedZeros(320);
  OpenedPdf doc(
      BuildPdf("%PDF-1.4\n{{obj 1}}\n<</Type/Catalog>>\nendobj\n{{obj 2}}\n"
               "<</Filter/FlateDecode/Length {{len}}>>stream\n" +
               packed +
               "\nendstream\nendobj\n{{xref}}trailer\n<</Size 3/Root 1 0 R>>\n"
               "startxref\n{{startxref}}\n%%EOF\n"));
  // Decoding stops at the cap and reports the inflater's error text instead of producing 320 MB.
  EXPECT_EQ(ThrownText<engine::EElPDFError>([&] { doc.pdf.Resolve(2)->Stream()->DecodedData(); }),
            "Decompression failed, inflate returned [-5]");
}

}  // namespace
}  // namespace seal::engine
