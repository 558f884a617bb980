// Cross-reference streams as other writers make them: field widths up to eight bytes, with or
// without a TIFF or PNG predictor.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_test_helpers.h"

namespace seal::engine {
namespace {

using test::OpenedPdf;
using test::ThrownText;

enum class Predictor { None, Tiff, PngUp };

struct Row {
  uint64_t type, field2, field3;
};

std::string BigEndian(uint64_t v, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s += char(i < 8 ? (v >> (8 * i)) & 0xff : 0);
  return s;
}

std::string Deflated(const std::string& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           uLong(data.size()));
  out.resize(size);
  return out;
}

// Applies the predictor the way a writer does, so the reader has to undo it.
std::string Predicted(const std::string& rows, size_t rowSize, Predictor p) {
  std::string out;
  for (size_t at = 0; at < rows.size(); at += rowSize) {
    const std::string row = rows.substr(at, rowSize);
    const std::string above = at ? rows.substr(at - rowSize, rowSize) : std::string(rowSize, 0);
    if (p == Predictor::PngUp) out += '\x02';
    for (size_t i = 0; i < rowSize; ++i) {
      if (p == Predictor::Tiff)
        out += char(row[i] - (i ? row[i - 1] : 0));
      else if (p == Predictor::PngUp)
        out += char(row[i] - above[i]);
      else
        out += row[i];
    }
  }
  return out;
}

// Catalog 1, pages 2, an object stream 3 holding object 4, the cross-reference stream 5, and
// object 6 listed at an offset four gigabytes past the catalog.
std::string XrefStreamPdf(int w2, int w3, Predictor predictor) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<int64_t> at(7, 0);
  auto add = [&](int n, const std::string& body) {
    at[size_t(n)] = int64_t(pdf.size());
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<</Type/Catalog/Pages 2 0 R>>");
  add(2, "<</Type/Pages/Kids[]/Count 0>>");
  const std::string members = "4 0 <</Kind/Packed>>";
  add(3, "<</Type/ObjStm/N 1/First 4/Length " + std::to_string(members.size()) + ">>stream\n" +
             members + "\nendstream");
  at[5] = int64_t(pdf.size());
  const int64_t wide = w2 > 4 ? (int64_t(1) << 32) + at[1] : 0;
  const std::vector<Row> rows = {
      {0, 0, 255}, {1, uint64_t(at[1]), 0}, {1, uint64_t(at[2]), 0}, {1, uint64_t(at[3]), 0},
      {2, 3, 0},   {1, uint64_t(at[5]), 0}, {1, uint64_t(wide), 0}};
  const int w1 = 1;
  std::string data;
  for (const Row& r : rows)
    data += BigEndian(r.type, w1) + BigEndian(r.field2, w2) + BigEndian(r.field3, w3);
  const size_t rowSize = size_t(w1 + w2 + w3);
  std::string parms;
  if (predictor == Predictor::Tiff)
    parms = "/DecodeParms<</Predictor 2/Columns " + std::to_string(rowSize) + ">>";
  if (predictor == Predictor::PngUp)
    parms = "/DecodeParms<</Predictor 12/Columns " + std::to_string(rowSize) + ">>";
  const std::string stream = Deflated(Predicted(data, rowSize, predictor));
  pdf += "5 0 obj\n<</Type/XRef/Size 7/Root 1 0 R/W[" + std::to_string(w1) + " " +
         std::to_string(w2) + " " + std::to_string(w3) + "]/Filter/FlateDecode" + parms +
         "/Length " + std::to_string(stream.size()) + ">>stream\n" + stream +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(at[5]) + "\n%%EOF\n";
  return pdf;
}

struct Variant {
  int w2, w3;
  Predictor predictor;
};

class XrefStreamVariants : public testing::TestWithParam<Variant> {};

TEST_P(XrefStreamVariants, EveryObjectResolves) {
  const Variant v = GetParam();
  OpenedPdf doc(XrefStreamPdf(v.w2, v.w3, v.predictor));
  EXPECT_TRUE(doc.pdf.UsesXrefStream());
  EXPECT_EQ(doc.pdf.Root()->GetName("Type"), "Catalog");
  EXPECT_EQ(doc.pdf.Resolve(2)->Dict()->GetName("Type"), "Pages");
  TPDFIndirect* packed = doc.pdf.Resolve(4);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->Dict()->GetName("Kind"), "Packed");
  EXPECT_EQ(packed->Container(), 3);
  // A 64-bit offset stays 64 bits: past the end of the file it names nothing, where 32 bits
  // would have wrapped onto the catalog.
  EXPECT_EQ(doc.pdf.Resolve(6), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, XrefStreamVariants,
    testing::Values(Variant{1, 0, Predictor::None}, Variant{2, 1, Predictor::None},
                    Variant{3, 2, Predictor::Tiff}, Variant{4, 1, Predictor::PngUp},
                    Variant{5, 1, Predictor::None}, Variant{6, 2, Predictor::Tiff},
                    Variant{7, 3, Predictor::PngUp}, Variant{8, 2, Predictor::None},
                    Variant{8, 2, Predictor::Tiff}, Variant{8, 8, Predictor::PngUp}));

TEST(XrefStream, WiderThanEightBytesIsRefused) {
  for (const auto& [w2, w3] : {std::pair{9, 1}, std::pair{2, 9}}) {
    OpenedPdf doc(XrefStreamPdf(w2, w3, Predictor::None), false);
    EXPECT_EQ(ThrownText<EElPDFError>([&] { doc.pdf.Open(doc.file); }),
              "Unsupported field size: 9");
  }
}

TEST(XrefStream, TiffPredictorUndoesNarrowAndWideSamples) {
  struct Case {
    int colors, bpc;
    std::string predicted, plain;
  } cases[] = {
      // Two colours of 8 bits: each byte adds the one two bytes before it.
      {2, 8, std::string("\x01\x02\x01\x01\x01\x01", 6),
       std::string("\x01\x02\x02\x03\x03\x04", 6)},
      // One 16-bit colour: the carry crosses into the high byte.
      {1, 16, std::string("\x00\xff\x00\x02", 4), std::string("\x00\xff\x01\x01", 4)},
      // One 4-bit colour: nibbles add within the byte and across bytes.
      {1, 4, std::string("\x11\x11", 2), std::string("\x12\x34", 2)},
  };
  for (const Case& c : cases) {
    const int columns = int(c.predicted.size() * 8) / (c.colors * c.bpc);
    const std::string body = Deflated(c.predicted);
    TPDFStream s;
    s.SetData(body);
    s.SetName("Filter", "FlateDecode");
    auto parms = std::make_unique<TPDFDictionary>();
    parms->SetInt("Predictor", 2);
    parms->SetInt("Colors", c.colors);
    parms->SetInt("BitsPerComponent", c.bpc);
    parms->SetInt("Columns", columns);
    s.Set("DecodeParms", std::move(parms));
    EXPECT_EQ(s.DecodedData(), c.plain) << c.colors << "x" << c.bpc;
  }
}

}  // namespace
}  // namespace seal::engine
