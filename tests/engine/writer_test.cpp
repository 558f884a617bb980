// Seals, stamps and notes written by the document's close: fields, annotations, appearances and
// seal images, checked by reading the update back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/errors.h"
#include "expect.h"
#include "imaging/bitmap.h"
#include "pdf_fixture.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "test_util.h"

namespace seal::engine {
namespace {

using test::PdfFromObjects;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A classic-table PDF from object bodies numbered 1..n; object 1 is the catalog.
// One page of 200 x 200 whose Rotate and MediaBox sit on the page tree node.
std::string RotatedPagePdf(int rotate) {
  // Object 2, the page tree node, carries MediaBox and Rotate, so page 3 must inherit both; 199.5
  // and 200.4 exercise how the page size is rounded.
  return PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 199.5 200.4] /Rotate " +
           std::to_string(rotate) + " >>",
       "<< /Type /Page /Parent 2 0 R >>"});
}

// Three objects: catalog, a page tree with one kid, and a 200 x 200 page holding its own MediaBox
// and no Rotate.
std::string SimplePdf() {
  return PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

// A 24-bit picture from a colour function.
std::string Bmp(int w, int h, const std::function<imaging::Rgb(int, int)>& color) {
  // 24 bits per pixel, so each pixel takes three bytes of its row.
  imaging::Bitmap b(w, h, 24);
  b.SetResolution(3780, 3780);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      imaging::Rgb c = color(x, y);
      uint8_t* p = b.Row(y) + x * 3;
      // BMP pixel data runs blue, green, red, so the colour's fields are stored in reverse order.
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  return imaging::WriteBmp(b);
}

std::string RedBmp() {
  // 8 x 4 solid red, the picture every SetupSeal entry draws unless a test replaces imageData.
  return Bmp(8, 4, [](int, int) { return imaging::Rgb{255, 0, 0}; });
}

// A seal entry placed the way the merge library places them.
void SetupSeal(TElPDFSignature& e, const std::string& id, int x, int y, int w, int h, int rot) {
  // With auto size and auto position off, the writer uses x, y, width and height as given; the
  // record is a small XML element carrying the id, so each seal's record differs.
  e.kind = EntryKind::SealRecord;
  e.fieldName = id;
  e.sealRecord = "<Seal id=\"" + id + "\"/>";
  e.widget.autoSize = false;
  e.widget.autoPosition = false;
  e.widget.appearanceMode = 2;
  e.widget.x = x;
  e.widget.y = y;
  e.widget.width = w;
  e.widget.height = h;
  e.widget.rotation = rot;
  e.widget.imageData = RedBmp();
}

// A document over a file in a temporary folder.
struct Doc {
  // Members are built in declaration order: dir before path, which names a file inside it, and
  // file before doc, which reads through it.
  TempDir dir;
  std::string path = dir.File("doc.pdf");
  std::string original;
  platform::File file;
  TElPDFDocument doc;

  // original keeps the bytes as first written, so tests can check that a save only appends and
  // that a failure leaves the file alone.
  explicit Doc(const std::string& pdf) : original(pdf) {
    WriteFile(path, pdf);
    Reopen();
  }
  void Reopen() {
    // Closes without saving, so reopening never writes.
    if (doc.IsOpen()) doc.Close(false);
    file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
    doc.Open(file);
  }
  void Save() {
    // Close with saving writes the pending entries as one incremental update; releasing the file
    // afterwards lets Bytes and Reopen start from the file on disk.
    doc.Close(true);
    file.Close();
  }
  std::string Bytes() const { return ReadFile(path); }
  // Field dictionaries of the form, in order.
  std::vector<TPDFDictionary*> Fields() {
    // Returns an empty list when the catalog has no AcroForm or the form has no Fields array; each
    // entry is dereferenced to its dictionary.
    std::vector<TPDFDictionary*> out;
    TPDFDictionary* form = DerefDict(doc.FileLayer().Root()->Lookup("AcroForm"));
    if (auto* fields = form ? form->LookupAs<TPDFArray>("Fields") : nullptr)
      for (size_t i = 0; i < fields->Count(); ++i) out.push_back(DerefDict(fields->At(i)));
    return out;
  }
};

// Returns null when Resources, XObject or the named stream is missing, so callers can test for an
// absent picture.
TPDFStream* XObject(TPDFDictionary& form, const char* name) {
  TPDFDictionary* res = form.LookupAs<TPDFDictionary>("Resources");
  TPDFDictionary* xo = res ? res->LookupAs<TPDFDictionary>("XObject") : nullptr;
  return xo ? xo->LookupAs<TPDFStream>(name) : nullptr;
}

std::vector<int> Ints(TPDFArray* a) {
  std::vector<int> v;
  // Each number is read through TPDFReal and AsInt; a null array gives an empty vector.
  for (size_t i = 0; a && i < a->Count(); ++i) v.push_back(DerefAs<TPDFReal>(a->At(i))->AsInt());
  return v;
}

size_t CountOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Searching again from p + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(SealWriter, RotatedPageSealGetsSwappedRectAndQuarterTurnFrame) {
  Doc d(RotatedPagePdf(90));
  ASSERT_EQ(d.doc.PageCount(), 1);
  EXPECT_EQ(d.doc.Pages()[0].rotation, 90);
  EXPECT_EQ(d.doc.Pages()[0].width, 200);   // 199.5 rounds up
  EXPECT_EQ(d.doc.Pages()[0].height, 200);  // 200.4 rounds down
  // A seal 100 wide and 50 high at (10, 20), turned 90 degrees on a page that is itself rotated
  // 90.
  SetupSeal(d.doc.Signature(d.doc.AddSignature()), "S1", 10, 20, 100, 50, 90);
  d.Save();

  std::string bytes = d.Bytes();
  // The save is incremental: the old bytes are an unchanged prefix of the new file.
  ASSERT_EQ(bytes.compare(0, d.original.size(), d.original), 0);
  d.Reopen();
  auto fields = d.Fields();
  ASSERT_EQ(fields.size(), 1u);
  TPDFDictionary& f = *fields[0];
  // Width and height swap on the quarter turn: x runs from 10 to 10 + 50 and y from 20 to 20 +
  // 100, giving [10 20 60 120].
  EXPECT_EQ(Ints(f.LookupAs<TPDFArray>("Rect")), (std::vector<int>{10, 20, 60, 120}));
  EXPECT_EQ(f.GetName("Subtype"), "Stamp");
  EXPECT_EQ(f.GetInt("F"), 132);
  EXPECT_EQ(f.GetInt("VQTType"), 1);
  EXPECT_EQ(f.GetString("T"), "S1");
  // The seal is a stamp annotation with a field name but no field type or value, and the form gets
  // no SigFlags.
  EXPECT_FALSE(f.Has("FT"));
  EXPECT_FALSE(f.Has("V"));
  EXPECT_FALSE(DerefDict(d.doc.FileLayer().Root()->Lookup("AcroForm"))->Has("SigFlags"));
  EXPECT_EQ(DerefDict(f.Lookup("MK"))->GetInt("R"), 90);

  // The record is stored as lower-case hexadecimal.
  EXPECT_NE(bytes.find("/VQTSign <3c5365616c2069643d225331222f3e>"), std::string::npos)
      << bytes.substr(d.original.size());
  // Reading back decodes the hex record to the XML the entry was given.
  EXPECT_EQ(d.doc.SealRecords().size(), 1u);
  EXPECT_EQ(d.doc.SealRecords()[0].record, "<Seal id=\"S1\"/>");

  TPDFStream* outer = DerefAs<TPDFStream>(DerefDict(f.Lookup("AP"))->Lookup("N"));
  ASSERT_TRUE(outer);
  // The outer appearance has the swapped 50 x 100 box and does nothing but draw the FRM form.
  EXPECT_EQ(Ints(outer->LookupAs<TPDFArray>("BBox")), (std::vector<int>{0, 0, 50, 100}));
  EXPECT_EQ(outer->DecodedData(), "/FRM Do\r\n");
  TPDFStream* frame = XObject(*outer, "FRM");
  ASSERT_TRUE(frame);
  // Matrix 0 1 -1 0 50 0 maps (x, y) to (50 - y, x): the picture box, x 0..100 and y 0..50, lands
  // on x 0..50 and y 0..100, filling the outer box; n0 and n2 are drawn under the same matrix.
  EXPECT_EQ(frame->DecodedData(), "q 0 1 -1 0 50 0 cm /n0 Do Q\r\nq 0 1 -1 0 50 0 cm /n2 Do Q\r\n");
  TPDFStream* n0 = XObject(*frame, "n0");
  TPDFStream* n2 = XObject(*frame, "n2");
  ASSERT_TRUE(n0 && n2);
  // n0 is a blank layer; n2 holds the picture.
  EXPECT_EQ(n0->DecodedData(), "% DSBlank\r\n\r\n");
  EXPECT_EQ(Ints(n2->LookupAs<TPDFArray>("BBox")), (std::vector<int>{0, 0, 100, 50}));
  // n2 keeps the unrotated 100 x 50 box, applies graphics state R0 and scales the unit-square
  // image to the full box.
  EXPECT_EQ(n2->DecodedData(), "/R0 gs\r\nq 100 0 0 50 0 0 cm /img1 Do Q\r\n");
  TPDFDictionary* gs = n2->LookupAs<TPDFDictionary>("Resources")
                           ->LookupAs<TPDFDictionary>("ExtGState")
                           ->LookupAs<TPDFDictionary>("R0");
  ASSERT_TRUE(gs);
  // CA and ca set the stroking and non-stroking alpha, both 0.7.
  EXPECT_DOUBLE_EQ(gs->GetNumber("CA"), 0.7);
  EXPECT_DOUBLE_EQ(gs->GetNumber("ca"), 0.7);

  // The annotation sits on its page.
  auto* annots =
      d.doc.FileLayer().Resolve(d.doc.Pages()[0].page)->Dict()->LookupAs<TPDFArray>("Annots");
  ASSERT_TRUE(annots);
  EXPECT_EQ(annots->Count(), 1u);
}

TEST(SealWriter, FrameFollowsEveryRotation) {
  // For each rotation the expected Rect and frame: 180 keeps the 100 x 50 box and maps (x, y) to
  // (100 - x, 50 - y); 270 swaps it to 50 x 100 with (x, y) to (y, 100 - x); 360 behaves as 0.
  struct Case {
    int rotation;
    std::vector<int> rect;
    std::string frame;
  } cases[] = {
      {0, {10, 20, 110, 70}, "q 1 0 0 1 0 0 cm /n0 Do Q\r\nq 1 0 0 1 0 0 cm /n2 Do Q\r\n"},
      {180,
       {10, 20, 110, 70},
       "q -1 0 0 -1 100 50 cm /n0 Do Q\r\nq -1 0 0 -1 100 50 cm /n2 Do Q\r\n"},
      {270, {10, 20, 60, 120}, "q 0 -1 1 0 0 100 cm /n0 Do Q\r\nq 0 -1 1 0 0 100 cm /n2 Do Q\r\n"},
      {360, {10, 20, 110, 70}, "q 1 0 0 1 0 0 cm /n0 Do Q\r\nq 1 0 0 1 0 0 cm /n2 Do Q\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    Doc d(RotatedPagePdf(c.rotation));
    SetupSeal(d.doc.Signature(d.doc.AddSignature()), "S", 10, 20, 100, 50, c.rotation);
    d.Save();
    d.Reopen();
    TPDFDictionary& f = *d.Fields().at(0);
    EXPECT_EQ(Ints(f.LookupAs<TPDFArray>("Rect")), c.rect);
    // A rotation of 360 is recorded in MK as 0.
    EXPECT_EQ(DerefDict(f.Lookup("MK"))->GetInt("R"), c.rotation % 360);
    TPDFStream* outer = DerefAs<TPDFStream>(DerefDict(f.Lookup("AP"))->Lookup("N"));
    EXPECT_EQ(XObject(*outer, "FRM")->DecodedData(), c.frame);
  }
}

// The picture drawn as img1 and its stencil mask.
struct SealImages {
  std::string n2Content;
  bool hasExtGState = false;
  // Null when n2 draws no picture; mask is then left null as well.
  TPDFStream* image = nullptr;
  TPDFStream* mask = nullptr;
};

// Walks the first field's normal appearance through FRM down to n2, then takes img1 and its Mask
// from n2's resources.
SealImages ImagesOf(Doc& d) {
  SealImages out;
  TPDFDictionary& f = *d.Fields().at(0);
  TPDFStream* outer = DerefAs<TPDFStream>(DerefDict(f.Lookup("AP"))->Lookup("N"));
  TPDFStream* n2 = XObject(*XObject(*outer, "FRM"), "n2");
  out.n2Content = n2->DecodedData();
  out.hasExtGState = n2->LookupAs<TPDFDictionary>("Resources")->Has("ExtGState");
  out.image = XObject(*n2, "img1");
  if (out.image) out.mask = out.image->LookupAs<TPDFStream>("Mask");
  return out;
}

TEST(SealWriter, WhitePictureBecomesFullyMaskedImage) {
  Doc d(SimplePdf());
  TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
  // The seal box is 16 x 8 but the picture 16 x 2, so the image's Width and Height follow the
  // picture, not the box.
  SetupSeal(e, "W", 0, 0, 16, 8, 0);
  e.widget.imageData = Bmp(16, 2, [](int, int) { return imaging::Rgb{255, 255, 255}; });
  d.Save();
  d.Reopen();
  SealImages img = ImagesOf(d);
  ASSERT_TRUE(img.image && img.mask);
  EXPECT_TRUE(img.hasExtGState);
  EXPECT_EQ(img.mask->GetName("Filter"), "FlateDecode");
  EXPECT_EQ(img.mask->Lookup("ImageMask")->ToString(), "true");
  EXPECT_EQ(img.mask->GetInt("BitsPerComponent"), 1);
  // One bit per pixel: a 16-pixel row packs into 2 bytes, and 2 rows give four bytes, every bit
  // set for the all-white picture, followed by CR LF.
  EXPECT_EQ(img.mask->DecodedData(), std::string(4, '\xff') + "\r\n");
  EXPECT_EQ(img.image->GetInt("BitsPerComponent"), 8);
  EXPECT_EQ(img.image->GetInt("Width"), 16);
  EXPECT_EQ(img.image->GetInt("Height"), 2);
  auto* space = img.image->LookupAs<TPDFArray>("ColorSpace");
  // An Indexed colour space array has four items; its palette string is 768 bytes, 256 entries of
  // three bytes each.
  ASSERT_TRUE(space && space->Count() == 4);
  EXPECT_EQ(DerefAs<TPDFName>(space->At(0))->Name(), "Indexed");
  EXPECT_EQ(DerefAs<TPDFString>(space->At(3))->Bytes().size(), 768u);
  // One 8-bit palette index per pixel, 16 x 2 = 32 bytes, plus two more bytes.
  EXPECT_EQ(img.image->DecodedData().size(), 16u * 2 + 2);
}

TEST(SealWriter, OpaqueOperationKindsDrawWithoutMaskOrTransparency) {
  // Operation kinds 8 and 41 draw the picture plainly: no Mask, no ExtGState, and n2 only scales
  // img1 to the 40 x 30 box; VQTType records the kind.
  for (int op : {8, 41}) {
    SCOPED_TRACE(op);
    Doc d(SimplePdf());
    TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
    SetupSeal(e, "B", 0, 0, 40, 30, 0);
    e.operationKind = op;
    d.Save();
    d.Reopen();
    SealImages img = ImagesOf(d);
    ASSERT_TRUE(img.image);
    EXPECT_FALSE(img.mask);
    EXPECT_FALSE(img.hasExtGState);
    EXPECT_EQ(img.n2Content, "q 40 0 0 30 0 0 cm /img1 Do Q\r\n");
    EXPECT_EQ(d.Fields()[0]->GetInt("VQTType"), op);
  }
}

TEST(SealWriter, SealsOfOneCloseShareOneUpdateAndGetNames) {
  // An existing form: a text field and an empty signature field already named Signature1.
  Doc d(PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
                        "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R] >>",
                        "<< /Fields [5 0 R 6 0 R] /DR << /Font << /Helv 7 0 R >> >> >>",
                        "<< /FT /Tx /T (Name) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>",
                        "<< /FT /Sig /T (Signature1) /TU (Sign here) /Type /Annot /Subtype /Widget "
                        "/Rect [0 0 1 1] >>",
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  // The existing Sig field has no value, so it is the only empty signature field, its TU tooltip
  // is read, and no signature is counted yet.
  ASSERT_EQ(d.doc.EmptySignatureFields().size(), 1u);
  EXPECT_EQ(d.doc.EmptySignatureFields()[0].tu, "Sign here");
  EXPECT_EQ(d.doc.SignatureFieldNames(), std::vector<std::string>{"Signature1"});
  EXPECT_EQ(d.doc.SignatureCount(), 0);

  SetupSeal(d.doc.Signature(d.doc.AddSignature()), "SEAL-A", 10, 10, 30, 30, 0);
  // An empty name is given the next free SignatureN: Signature1 is taken, so this seal becomes
  // Signature2.
  SetupSeal(d.doc.Signature(d.doc.AddSignature()), "", 50, 10, 30, 30, 0);
  d.Save();

  std::string bytes = d.Bytes();
  ASSERT_EQ(bytes.compare(0, d.original.size(), d.original), 0);
  std::string update = bytes.substr(d.original.size());
  // Both seals land in one update: a single startxref and a single end-of-file marker after the
  // original bytes.
  EXPECT_EQ(CountOf(update, "%%EOF"), 1u);
  EXPECT_EQ(CountOf(update, "startxref"), 1u);

  d.Reopen();
  auto fields = d.Fields();
  // The new fields follow the two existing ones in the Fields array, in the order they were added.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0]->GetString("T"), "Name");
  EXPECT_EQ(fields[1]->GetString("T"), "Signature1");
  EXPECT_EQ(fields[2]->GetString("T"), "SEAL-A");
  EXPECT_EQ(fields[3]->GetString("T"), "Signature2");
  ASSERT_EQ(d.doc.SealRecords().size(), 2u);
  EXPECT_EQ(d.doc.SealRecords()[1].fieldName, "Signature2");
  // The picture joins the form's resources; the fonts stay.
  TPDFDictionary* dr =
      DerefDict(DerefDict(d.doc.FileLayer().Root()->Lookup("AcroForm"))->Lookup("DR"));
  EXPECT_TRUE(dr->LookupAs<TPDFDictionary>("Font")->Has("Helv"));
  EXPECT_TRUE(dr->LookupAs<TPDFDictionary>("XObject")->Has("FRM"));
  // The page's two existing widgets plus the two new seals.
  EXPECT_EQ(d.doc.FileLayer()
                .Resolve(d.doc.Pages()[0].page)
                ->Dict()
                ->LookupAs<TPDFArray>("Annots")
                ->Count(),
            4u);
}

TEST(SealWriter, EmptyNameOnFreshDocumentIsSignature1AndLinesEndInCrLf) {
  Doc d(SimplePdf());
  SetupSeal(d.doc.Signature(d.doc.AddSignature()), "", 10, 10, 30, 30, 0);
  d.Save();
  std::string update = d.Bytes().substr(d.original.size());
  // New objects end their lines in CR LF; the catalog keeps its own line ends.
  EXPECT_NE(update.find("\r\n5 0 obj\r\n"), std::string::npos);
  EXPECT_NE(update.find("\r\nstartxref\r\n"), std::string::npos);
  d.Reopen();
  // With no field named yet, an empty name starts at Signature1.
  EXPECT_EQ(d.Fields().at(0)->GetString("T"), "Signature1");
}

// Field names are text strings: other readers decode T as PDFDocEncoding or UTF-16, never as
// the writer's code page. Names written raw by older versions still read the same.
TEST(SealWriter, FieldNamesAreTextStrings) {
  // The system code page is switched to GBK for the test and set back at its end.
  const std::string saved = platform::SystemCodePage();
  platform::SetSystemCodePage("GBK");
  const std::string gbk = "\xB9\xAB\xD5\xC2";  // two Chinese characters in GBK
  // An ASCII name is written unchanged; the non-ASCII name is written as UTF-16 behind the FE FF
  // byte order mark, while SealRecords still returns the name as given.
  struct Case {
    std::string name;
    std::string written;  // T as it lands in the file
  } cases[] = {
      {"SEAL-A", "SEAL-A"},
      {gbk, std::string("\xFE\xFF\x51\x6C\x7A\xE0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Doc d(SimplePdf());
    SetupSeal(d.doc.Signature(d.doc.AddSignature()), c.name, 10, 10, 30, 30, 0);
    d.Save();
    d.Reopen();
    EXPECT_EQ(d.Fields().at(0)->GetString("T"), c.written);
    ASSERT_EQ(d.doc.SealRecords().size(), 1u);
    EXPECT_EQ(d.doc.SealRecords()[0].fieldName, c.name);
  }
  {
    // A field whose T holds the GBK bytes directly, with a one-byte hex VQTSign so it is read as a
    // seal record; its name comes back as those same bytes.
    Doc d(PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                          "<< /T (" + gbk + ") /VQTSign <00> >>"}));
    ASSERT_EQ(d.doc.SealRecords().size(), 1u);
    EXPECT_EQ(d.doc.SealRecords()[0].fieldName, gbk);
  }
  platform::SetSystemCodePage(saved);
}

TEST(SealWriter, StampAndNoteStayOutOfTheForm) {
  Doc d(SimplePdf());
  TElPDFSignature& stamp = d.doc.Signature(d.doc.AddSignature());
  SetupSeal(stamp, "", 10, 10, 30, 30, 0);
  // Turned into a stamp with no record and operation kind 4, it is written as a page annotation
  // only.
  stamp.kind = EntryKind::Stamp;
  stamp.sealRecord.clear();
  stamp.operationKind = 4;
  d.Save();
  d.Reopen();
  // No AcroForm is created for a stamp.
  EXPECT_FALSE(d.doc.FileLayer().Root()->Has("AcroForm"));
  auto* annots =
      d.doc.FileLayer().Resolve(d.doc.Pages()[0].page)->Dict()->LookupAs<TPDFArray>("Annots");
  ASSERT_TRUE(annots && annots->Count() == 1);
  TPDFDictionary* a = DerefDict(annots->At(0));
  EXPECT_EQ(a->GetName("Subtype"), "Stamp");
  EXPECT_EQ(a->GetInt("VQTType"), 4);
  EXPECT_FALSE(a->Has("VQTSign"));
  // The stamp is found by its operation kind, written as VQTType 4.
  EXPECT_TRUE(d.doc.HasAnnotationOfOperationKind(4));

  // The note is added after reopening, so it goes into a second update on top of the stamp.
  TElPDFSignature& n = d.doc.Signature(d.doc.AddSignature());
  n.kind = EntryKind::TextNote;
  n.signerName = "Li";
  n.reason = "Check page 2";
  n.noteId = "note-1";
  n.widget.autoSize = false;
  n.widget.autoPosition = false;
  n.widget.width = 20;
  n.widget.height = 20;
  n.signingTime = {2024, 5, 6, 7, 8, 9};
  d.Save();
  d.Reopen();
  ASSERT_EQ(d.doc.TextNotes().size(), 1u);
  const TElPDFTextAnnot& t = d.doc.TextNotes()[0];
  EXPECT_EQ(t.t, "Li");
  EXPECT_EQ(t.contents, "Check page 2");
  EXPECT_EQ(t.nm, "note-1");
  // The text id is the signing time as a four-digit year and two digits each for month, day, hour,
  // minute and second: 2024-5-6 7:08:09 gives 20240506070809.
  EXPECT_EQ(t.textId, "20240506070809");
  annots = d.doc.FileLayer().Resolve(d.doc.Pages()[0].page)->Dict()->LookupAs<TPDFArray>("Annots");
  ASSERT_EQ(annots->Count(), 3u);  // stamp, note, popup
  TPDFDictionary* note = DerefDict(annots->At(1));
  EXPECT_EQ(note->GetInt("F"), 28);
  // The note gets no DA entry and links to a separate Popup annotation.
  EXPECT_FALSE(note->Has("DA"));
  EXPECT_EQ(DerefDict(note->Lookup("Popup"))->GetName("Subtype"), "Popup");
}

TEST(SealWriter, FailedWritePassLeavesFileUntouched) {
  // Each case makes the write fail: the catalog is the number 42, AcroForm is a number, Fields is
  // a number, SigFlags is a name for a signature entry, or a signature entry has no handler;
  // trailerExtra is empty in every case.
  struct Case {
    std::string pdf;
    EntryKind kind;
    std::string trailerExtra;
    const char* text;
  } cases[] = {
      {"42", EntryKind::SealRecord, "", "Invalid ROOT entry"},
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 >>", EntryKind::SealRecord, "",
       "Invalid AcroForm entry"},
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 7 >> >>", EntryKind::SealRecord, "",
       "Invalid AcroForm entry"},
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /SigFlags /No >> >>", EntryKind::Signature, "",
       "Invalid AcroForm entry"},
      {"<< /Type /Catalog /Pages 2 0 R >>", EntryKind::Signature, "",
       "Security handler is not assigned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Doc d(PdfFromObjects({c.pdf, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                         c.trailerExtra));
    TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
    SetupSeal(e, "X", 0, 0, 10, 10, 0);
    e.kind = c.kind;
    try {
      d.doc.Close(true);
      ADD_FAILURE() << "nothing thrown";
    } catch (const EElPDFError& err) {
      EXPECT_STREQ(err.what(), c.text);
    }
    // After the throw the document is closed, and once the file is released it still holds the
    // original bytes.
    EXPECT_FALSE(d.doc.IsOpen());
    d.file.Close();
    EXPECT_EQ(d.Bytes(), d.original);
  }
}

TEST(SealWriter, BadImageFailsWithoutWriting) {
  Doc d(SimplePdf());
  TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
  SetupSeal(e, "X", 0, 0, 10, 10, 0);
  // Bytes that begin with the PNG signature rather than a bitmap; the write stops before anything
  // reaches the file.
  e.widget.imageData = "\x89PNG\r\n\x1a\n not a bitmap";
  EXPECT_THROW_MSG(d.doc.Close(true), EElPDFError, "Unsupported image type");
  d.file.Close();
  EXPECT_EQ(d.Bytes(), d.original);
}

TEST(SealWriter, EncryptedDocumentRefusesEntries) {
  // The trailer names an Encrypt dictionary, so AddSignature itself refuses, before any save.
  Doc d(PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                        "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"},
                       " /Encrypt 3 0 R /ID [<01> <01>]"));
  EXPECT_THROW_MSG(d.doc.AddSignature(), EElPDFError, "Cannot sign encrypted document");
}

TEST(DocumentScan, SealRecordsSignaturesAndInheritedPages) {
  Doc d(PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 3 /MediaBox [0 0 595 842] /Rotate 270 >>",
       "<< /Type /Page /Parent 2 0 R /Rotate 0 >>",
       "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> /ByteRange [0 1 2] >>",
       "<< /T (A) /VQTSign <3c612f3e> /Kids [11 0 R] >>",
       "<< /T (B) /VQTSign1 (<b/>) /FT /Sig /V 4 0 R >>", "<< /T (Odd) /FT /SIG /V 4 0 R >>",
       "<< /T (A) /VQTSign (<a2/>) >>", "<< /T (Empty) /FT /Sig >>",
       "<< /Type /Pages /Kids [12 0 R 13 0 R] /Count 2 /MediaBox [0 0 420.5 595] >>",
       "<< /T (A) /VQTSign (<piece/>) >>", "<< /Type /Page /Parent 10 0 R >>",
       "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 100] /Rotate 90 >>"}));
  // A, its kid A (same name: one record), B, Odd dropped (odd ByteRange), A again after B.
  ASSERT_EQ(d.doc.SealRecords().size(), 3u);
  EXPECT_EQ(d.doc.SealRecords()[0].fieldName, "A");
  EXPECT_EQ(d.doc.SealRecords()[0].record, "<a/>");
  EXPECT_EQ(d.doc.SealRecords()[1].fieldName, "B");
  EXPECT_EQ(d.doc.SealRecords()[2].record, "<a2/>");
  // The only signature dictionary, object 4, has a three-number ByteRange, and no signature is
  // counted.
  EXPECT_EQ(d.doc.SignatureCount(), 0);
  // Only Odd and Empty are reported as signature field names, and only Empty as an empty field.
  EXPECT_EQ(d.doc.SignatureFieldNames(), (std::vector<std::string>{"Odd", "Empty"}));
  ASSERT_EQ(d.doc.EmptySignatureFields().size(), 1u);

  ASSERT_EQ(d.doc.PageCount(), 3);
  const auto& p = d.doc.Pages();
  // Page 1 inherits the root's 595 x 842 box, but its own Rotate 0 replaces the inherited 270.
  EXPECT_EQ(std::vector<int>({p[0].width, p[0].height, p[0].rotation}),
            std::vector<int>({595, 842, 0}));
  // Page 2 takes its box from the middle node, 420.5 rounding up to 421, and rotation 270 from the
  // root.
  EXPECT_EQ(std::vector<int>({p[1].width, p[1].height, p[1].rotation}),
            std::vector<int>({421, 595, 270}));
  // Page 3's MediaBox has three numbers and its size reads as 0 x 0, while its own Rotate 90
  // holds.
  EXPECT_EQ(std::vector<int>({p[2].width, p[2].height, p[2].rotation}),
            std::vector<int>({0, 0, 90}));

  // Finding one page on a fresh open walks only part of the tree, and must find the same page
  // with the same inherited box and rotation as the whole walk.
  for (int i = 0; i <= 3; ++i) {
    // Closes without saving and releases the file so each lookup starts on a fresh open; index 3
    // is past the three pages and gives null.
    d.doc.Close(false);
    d.file.Close();
    d.Reopen();
    const TElPDFPageInfo* page = d.doc.FindPage(i);
    if (i == 3) {
      EXPECT_EQ(page, nullptr);
      continue;
    }
    ASSERT_NE(page, nullptr) << i;
    EXPECT_EQ(page->page, d.doc.Pages()[size_t(i)].page) << i;
    EXPECT_EQ(std::vector<int>({page->width, page->height, page->rotation}),
              std::vector<int>({p[size_t(i)].width, p[size_t(i)].height, p[size_t(i)].rotation}))
        << i;
  }
}

// An entry that reuses an empty signature field fills that field where it is: no new field,
// its name and rectangle stay, and the field names its page by reference.
TEST(SealWriter, ReusedEmptyFieldIsFilledInPlace) {
  // Page 2, object 5, holds the empty Sig field 4, which names that page with /P.
  Doc d(PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
                        "<< /Type /Page /Parent 2 0 R >>",
                        "<< /FT /Sig /T (Here) /Type /Annot /Subtype /Widget /P 5 0 R "
                        "/Rect [10 20 30 40] >>",
                        "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>"}));
  ASSERT_EQ(d.doc.EmptySignatureFields().size(), 1u);
  const TElPDFSignatureInfo empty = d.doc.EmptySignatureFields()[0];
  EXPECT_EQ(empty.field, (TPDFObjectId{4, 0}));
  EXPECT_EQ(empty.page, (TPDFObjectId{5, 0}));

  TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
  SetupSeal(e, "Here", 0, 0, 30, 30, 0);
  // reuseField points at the existing field; the field keeps its Rect [10 20 30 40] rather than
  // the entry's 30 x 30 box at (0, 0).
  e.reuseField = empty.field;
  e.widget.autoPosition = true;
  d.Save();
  d.Reopen();
  auto fields = d.Fields();
  ASSERT_EQ(fields.size(), 1u);
  // The filled field is the same object 4, not a new one.
  EXPECT_EQ(fields[0], d.doc.FileLayer().Resolve(4)->Dict());
  EXPECT_EQ(DecodeTextString(fields[0]->GetString("T")), "Here");
  EXPECT_EQ(Ints(fields[0]->LookupAs<TPDFArray>("Rect")), (std::vector<int>{10, 20, 30, 40}));
  EXPECT_TRUE(fields[0]->Has("AP"));
}

TEST(DocumentScan, PageIndexIsClampedToTheDocument) {
  Doc d(SimplePdf());
  TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
  SetupSeal(e, "Far", 1, 2, 3, 4, 0);
  // Page index 7 on a one-page document is clamped, so the widget's /P refers to object 3, the
  // only page.
  e.pageIndex = 7;
  d.Save();
  d.Reopen();
  TPDFDictionary& f = *d.Fields().at(0);
  auto* p = f.Find("P") ? f.Find("P")->As<TPDFRef>() : nullptr;
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Number(), 3);
}

}  // namespace
}  // namespace seal::engine

namespace seal::engine {
namespace {

TEST(SealWriter, OnAllPagesUsesEachPageAnnotationArray) {
  // Page 1 keeps its annotations in an array object of its own; page 2 has none.
  Doc d(PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
                        "<< /Type /Page /Parent 2 0 R /Annots 5 0 R >>",
                        "<< /Type /Page /Parent 2 0 R >>", "[]"}));
  TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
  SetupSeal(e, "ALL", 5, 5, 20, 20, 0);
  // onAllPages puts the one widget on every page.
  e.widget.onAllPages = true;
  d.Save();
  std::string update = d.Bytes().substr(d.original.size());
  // Page 1's Annots is the separate array object 5, so that object is rewritten in the update
  // instead of page 1 getting a new array.
  EXPECT_NE(update.find("5 0 obj"), std::string::npos);
  d.Reopen();
  for (int p = 0; p < 2; ++p) {
    auto* annots = d.doc.FileLayer()
                       .Resolve(d.doc.Pages()[size_t(p)].page)
                       ->Dict()
                       ->LookupAs<TPDFArray>("Annots");
    ASSERT_TRUE(annots && annots->Count() == 1) << p;
    // Both pages' arrays hold the same single field.
    EXPECT_EQ(DerefDict(annots->At(0)), d.Fields().at(0));
  }
}

TEST(SealWriter, PictureLessAppearances) {
  // With embedImage off the record goes under VQTSign1 instead of VQTSign; appearance mode 0, or
  // kind 8 turned 180, starts n2 with a DSUnknown comment; in no case is img1 named or an image
  // written.
  struct Case {
    const char* what;
    bool embed;
    int mode, op, rotation;
    const char* recordKey;
    std::string n2Start;
  } cases[] = {
      // The picture lives only in the record: nothing is drawn that is not there.
      {"record only", false, 2, 1, 0, "VQTSign1", ""},
      {"text mode", true, 0, 1, 0, "VQTSign", "% DSUnknown\r\n"},
      {"opaque turned upside down", true, 2, 8, 180, "VQTSign", "% DSUnknown\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc d(SimplePdf());
    TElPDFSignature& e = d.doc.Signature(d.doc.AddSignature());
    SetupSeal(e, "P", 0, 0, 40, 30, c.rotation);
    e.embedImage = c.embed;
    e.widget.appearanceMode = c.mode;
    e.operationKind = c.op;
    d.Save();
    d.Reopen();
    EXPECT_TRUE(d.Fields().at(0)->Has(c.recordKey));
    SealImages img = ImagesOf(d);
    EXPECT_FALSE(img.image);
    // An empty expected start matches any content, so the first case rests on the img1 check
    // below.
    EXPECT_EQ(img.n2Content.substr(0, c.n2Start.size()), c.n2Start);
    EXPECT_EQ(img.n2Content.find("img1"), std::string::npos);
  }
}

TEST(SealWriter, CloseWithoutEntries) {
  {
    // Nothing sealed and nothing changed: the file is not rewritten.
    Doc d(SimplePdf());
    d.Save();
    EXPECT_EQ(d.Bytes(), d.original);
  }
  {
    // A sealed document is never rewritten; with nothing to add it stays as it is.
    Doc d(SimplePdf());
    SetupSeal(d.doc.Signature(d.doc.AddSignature()), "S", 10, 10, 30, 30, 0);
    d.Save();
    std::string sealed = d.Bytes();
    d.Reopen();
    d.Save();
    EXPECT_EQ(d.Bytes(), sealed);
  }
}

TEST(SealWriter, RemovedSealLeavesTheFormAndGoesBlank) {
  Doc d(SimplePdf());
  SetupSeal(d.doc.Signature(d.doc.AddSignature()), "A", 10, 10, 30, 30, 0);
  SetupSeal(d.doc.Signature(d.doc.AddSignature()), "B", 50, 10, 30, 30, 0);
  d.Save();
  d.Reopen();
  ASSERT_EQ(d.doc.SealRecords().size(), 2u);
  TPDFDictionary* sealA = d.Fields()[0];
  // Removes the first record, seal A, and saves again as a new update.
  d.doc.RemoveSealRecord(0);
  d.Save();
  d.Reopen();
  ASSERT_EQ(d.doc.SealRecords().size(), 1u);
  EXPECT_EQ(d.doc.SealRecords()[0].fieldName, "B");
  // The annotation stays on the page with a blank appearance.
  auto* annots =
      d.doc.FileLayer().Resolve(d.doc.Pages()[0].page)->Dict()->LookupAs<TPDFArray>("Annots");
  ASSERT_EQ(annots->Count(), 2u);
  // Annots keeps the order in which the seals were added, so entry 0 is seal A.
  sealA = DerefDict(annots->At(0));
  EXPECT_FALSE(sealA->Has("VQTSign"));
  TPDFStream* blank = DerefAs<TPDFStream>(DerefDict(sealA->Lookup("AP"))->Lookup("N"));
  // Its normal appearance is reduced to the blank comment and draws nothing.
  EXPECT_EQ(blank->DecodedData(), "% DSBlank\r\n");
}

}  // namespace
}  // namespace seal::engine
