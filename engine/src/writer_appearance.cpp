// Appearance streams of seals, stamps, signatures and notes: outer form -> frame (turns the
// drawing with the page) -> n0 (blank) and n2 (the seal picture or a text block).
#include <cstdio>

#include "engine/errors.h"
#include "imaging/bitmap.h"
#include "pdf_filters.h"
#include "writer_internal.h"

namespace seal::engine::writer {

namespace {

// Formats up to four ints into a 160-byte buffer. snprintf ignores arguments the pattern does not
// use, so patterns with fewer %d take the trailing zeros harmlessly. A negative return yields an
// empty string.
std::string Printf(const char* pattern, int a, int b = 0, int c = 0, int d = 0) {
  char buf[160];
  int n = std::snprintf(buf, sizeof buf, pattern, a, b, c, d);
  return std::string(buf, size_t(n > 0 ? n : 0));
}

// With a deflater the bytes are compressed and /Filter /FlateDecode is set so readers inflate
// them. Without one the raw text is stored and no Filter is set here.
void SetContent(TPDFStream& s, std::string content, TDeflater* deflater) {
  if (deflater) {
    s.SetData(deflater->Deflate(content));
    s.SetName("Filter", "FlateDecode");
  } else {
    s.SetData(std::move(content));
  }
}

// Every form gets a BBox of 0 0 bw bh and an empty Resources dictionary. Callers later fetch
// "Resources" with LookupAs and rely on it existing.
TPDFIndirect* NewForm(TPDFFile& file, int bw, int bh) {
  TPDFIndirect* ind = file.NewStream();
  TPDFStream& s = *ind->Stream();
  s.SetName("Type", "XObject");
  s.SetName("Subtype", "Form");
  s.SetRect("BBox", 0, 0, bw, bh);
  SubDict(s, "Resources");
  return ind;
}

// Draws n0, then n2, each inside its own q/Q, with a cm that turns the w×h drawing and shifts it
// back into the frame's swapped box. For 90 with w=100, h=50, the matrix maps (x,y) to (50-y, x):
// corner (100,50) lands at (0,100), so the drawing fills the 50×100 frame. The default case is the
// identity matrix, used for 0.
std::string FrameContent(int rotation, int w, int h) {
  switch (rotation) {
    case 90:
      return Printf("q 0 1 -1 0 %d 0 cm /n0 Do Q\r\nq 0 1 -1 0 %d 0 cm /n2 Do Q\r\n", h, h);
    case 180:
      return Printf("q -1 0 0 -1 %d %d cm /n0 Do Q\r\nq -1 0 0 -1 %d %d cm /n2 Do Q\r\n", w, h, w,
                    h);
    case 270:
      return Printf("q 0 -1 1 0 0 %d cm /n0 Do Q\r\nq 0 -1 1 0 0 %d cm /n2 Do Q\r\n", w, w);
    default:
      return "q 1 0 0 1 0 0 cm /n0 Do Q\r\nq 1 0 0 1 0 0 cm /n2 Do Q\r\n";
  }
}

// Backslash-escapes parentheses and backslashes so a caption cannot close the string early: a(b
// becomes (a\(b). Other bytes pass unchanged.
std::string Literal(const std::string& text) {
  std::string s = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') s += '\\';
    s += c;
  }
  return s + ")";
}

// Captions and signer data for entries drawn without a picture.
std::string TextAppearance(const TElPDFSignature& e, int h) {
  const TElPDFSignatureWidgetProps& wp = e.widget;
  // An empty signer name is shown as "Not specified".
  std::string signer = e.signerName.empty() ? "Not specified" : e.signerName;
  // /T1_0 is the Helvetica font that BuildAppearance puts into n2's resources.
  std::string s = "% DSUnknown\r\nq\r\nBT\r\n0 g\r\n/T1_0 ";
  s += FormatNumber(wp.textFontSize) + " Tf\r\n";
  // First baseline: x=2, one truncated font size plus 2 below the top. For h=50 and size 10 this
  // gives "2 38 Td".
  s += Printf("2 %d Td\r\n", h - int(wp.textFontSize) - 2);
  s += Literal(wp.signerCaption + " " + signer) + " Tj\r\n";
  // Td is relative, so this moves one line (size + 2) down and keeps x.
  s += Printf("0 -%d Td\r\n", int(wp.textFontSize) + 2);
  s += Literal(wp.publicKeyCaption) + " Tj\r\nET\r\nQ\r\n";
  return s;
}

// A note icon: a yellow sheet with three lines of "text".
std::string NoteIcon(int w, int h) {
  // Sets a 0.5 line width, a black stroke and a yellow fill.
  std::string s = "q 0.5 w 0 G 1 1 0 rg\r\n";
  // The rectangle is inset by half a unit; B fills and strokes it.
  s += Printf("0.5 0.5 %d %d re B\r\n", w - 1, h - 1);
  for (int i = 1; i <= 3; ++i) {
    // With integer division, i = 1..3 puts the lines at 3/4, 1/2 and 1/4 of the height. For h=20
    // that is y = 15, 10 and 5; each runs from w/5 to w-w/5.
    int y = h - h * i / 4;
    s += Printf("%d %d m %d %d l S\r\n", w / 5, y, w - w / 5, y);
  }
  return s + "Q\r\n";
}

// Builds an Indexed DeviceRGB space with a lookup of exactly entries×3 bytes. Slots past the
// palette's size stay zero (black), and palette colours beyond entries are dropped.
void SetPaletteSpace(TPDFStream& image, const std::vector<imaging::Rgb>& palette, size_t entries) {
  std::string bytes(entries * 3, '\0');
  for (size_t i = 0; i < palette.size() && i < entries; ++i) {
    bytes[i * 3] = char(palette[i].r);
    bytes[i * 3 + 1] = char(palette[i].g);
    bytes[i * 3 + 2] = char(palette[i].b);
  }
  auto space = std::make_unique<TPDFArray>();
  space->AddName("Indexed");
  space->AddName("DeviceRGB");
  // The highest index is entries-1, e.g. 255 for 256 entries.
  space->AddNumber(double(entries - 1));
  space->AddString(bytes, true);
  image.Set("ColorSpace", std::move(space));
}

// Image data is always deflated through DeflateImageData, whatever the compress flag. No
// ColorSpace is set here: callers add a palette, or mark the object as an ImageMask.
TPDFIndirect* NewImage(TPDFFile& file, TDeflater& deflater, const imaging::Bitmap& bmp,
                       int bitsPerComponent, std::string data) {
  TPDFIndirect* ind = file.NewStream();
  TPDFStream& s = *ind->Stream();
  s.SetName("Type", "XObject");
  s.SetName("Subtype", "Image");
  s.SetInt("Width", bmp.Width());
  s.SetInt("Height", bmp.Height());
  s.SetInt("BitsPerComponent", bitsPerComponent);
  s.SetData(DeflateImageData(deflater, std::move(data)));
  s.SetName("Filter", "FlateDecode");
  return ind;
}

// Converts imaging failures into EElPDFError, so callers only meet the engine's exception type.
imaging::Bitmap Reduce(const imaging::Bitmap& bmp) {
  try {
    return imaging::ReduceTo8Bit(bmp);
  } catch (const imaging::ImageError& e) {
    throw EElPDFError(e.what());
  }
}

}  // namespace

// C++ % keeps the dividend's sign, so -90 % 360 is -90 and becomes 270. 450 gives 90; 45 gives 0.
int NormalizeRotation(int degrees) {
  int r = degrees % 360;
  if (r < 0) r += 360;
  return r == 90 || r == 180 || r == 270 ? r : 0;
}

// Handles three cases. A direct dictionary is returned as is. A reference to an indirect
// dictionary is resolved, marked changed and returned. Anything else — missing, another type, or a
// reference that resolves to no dictionary — is replaced by a new empty dictionary.
TPDFDictionary& SubDict(TPDFDictionary& holder, std::string_view key) {
  if (auto* d = holder.Find(key) ? holder.Find(key)->As<TPDFDictionary>() : nullptr) {
    return *d;
  }
  if (auto* ref = holder.Find(key) ? holder.Find(key)->As<TPDFRef>() : nullptr) {
    TPDFIndirect* ind = ref->Resolve();
    if (ind && ind->Object() && ind->Object()->As<TPDFDictionary>()) {
      // Edits made through the returned reference change an object stored elsewhere. Marking it
      // changed lets it be written with the document's changes.
      holder.File()->MarkChanged(ind);
      return *ind->Object()->As<TPDFDictionary>();
    }
  }
  // Set returns the stored object, which is known to be the dictionary just created.
  return *static_cast<TPDFDictionary*>(holder.Set(key, std::make_unique<TPDFDictionary>()));
}

std::string DeflateImageData(TDeflater& deflater, std::string raw) {
  // The CR LF is part of the compressed data, so inflating yields the raw bytes plus those two.
  raw += "\r\n";
  return deflater.Deflate(raw);
}

TPDFIndirect* BuildSealImage(TPDFFile& file, TDeflater& deflater, const TElPDFSignature& entry) {
  // Requires an open file.
  if (!file.IsOpen()) throw EElPDFError("Document is not opened");
  imaging::Bitmap bmp;
  try {
    // This EElPDFError is not an ImageError, so it passes through the catch below unchanged.
    if (!imaging::LooksLikeBmp(entry.widget.imageData)) throw EElPDFError("Unsupported image type");
    bmp = imaging::ReadBmp(entry.widget.imageData);
    // GaussianSmooth returns 32 bits, so a smoothed 1-bit picture takes the 8-bit path below.
    if (entry.imageProcessing == 2) bmp = imaging::GaussianSmooth(bmp);
  } catch (const imaging::ImageError& e) {
    throw EElPDFError(e.what());
  }

  if (IsOpaqueKind(entry.operationKind)) {
    // Drawn opaque: one image, no mask.
    if (bmp.BitsPerPixel() == 1) {
      TPDFIndirect* img = NewImage(file, deflater, bmp, 1, imaging::Packed1Bit(bmp));
      // A 1-bit picture keeps its stored index bits with a two-entry palette.
      SetPaletteSpace(*img->Stream(), bmp.Palette(), 2);
      return img;
    }
    imaging::Bitmap eight = Reduce(bmp);
    TPDFIndirect* img = NewImage(file, deflater, eight, 8, imaging::Packed8Bit(eight));
    // The palette always has 256 slots even when fewer colours are used.
    SetPaletteSpace(*img->Stream(), eight.Palette(), 256);
    return img;
  }

  // White pixels become transparent through a stencil mask.
  TPDFIndirect* mask = NewImage(file, deflater, bmp, 1, imaging::WhiteMask(bmp));
  // The mask comes from the pixels before reduction, so only exact FF FF FF pixels are covered.
  mask->Stream()->SetBool("ImageMask", true);
  imaging::Bitmap eight = Reduce(bmp);
  TPDFIndirect* img = NewImage(file, deflater, eight, 8, imaging::Packed8Bit(eight));
  SetPaletteSpace(*img->Stream(), eight.Palette(), 256);
  // Only the coloured image is returned; the mask is reachable through its Mask entry.
  img->Stream()->SetRef("Mask", mask);
  return img;
}

TPDFIndirect* BuildAppearance(TPDFFile& file, TDeflater& deflater, const TElPDFSignature& e,
                              TPDFDictionary& field, TPDFDictionary* popup, TPDFDictionary* form,
                              int w, int h, bool compress, TPDFIndirect*& sharedImage) {
  // Content streams are compressed only when compress is set; images always are.
  TDeflater* streams = compress ? &deflater : nullptr;
  const TElPDFSignatureWidgetProps& wp = e.widget;
  const int rotation = NormalizeRotation(wp.rotation);
  const bool swap = rotation == 90 || rotation == 270;
  // For 90 and 270 the box is swapped: w=100, h=50 gives bw=50, bh=100.
  const int bw = swap ? h : w, bh = swap ? w : h;
  const bool note = e.kind == EntryKind::TextNote;

  // The popup is filled only for notes that have one. Its Rect is fixed at 100 100 200 200.
  if (note && popup) {
    popup->SetInt("F", 28);
    popup->SetBool("Open", false);
    popup->SetRect("Rect", 100, 100, 200, 200);
    popup->SetName("Subtype", "Popup");
    popup->SetName("Type", "Annot");
  }

  TPDFIndirect* outer = NewForm(file, bw, bh);
  // The outer form becomes the field's normal appearance /AP /N.
  SubDict(field, "AP").SetRef("N", outer);
  // Notes stop here: the icon is drawn straight into the outer form, with no frame, n0 or n2.
  if (note) {
    SetContent(*outer->Stream(), NoteIcon(bw, bh), streams);
    auto color = std::make_unique<TPDFArray>();
    for (int i : {1, 1, 0}) color->AddNumber(i);
    field.Set("C", std::move(color));
    field.SetDate("CreationDate", e.signingTime);
    // M records the time of writing, while CreationDate keeps the signing time.
    field.SetDate("M", platform::Now());
    field.SetText("NM", e.noteId);
    field.SetName("Name", "Comment");
    field.SetText("Subj", e.location);
    field.SetText("UserID", e.userId);
    field.SetString("TextID", FormatTimestamp(e.signingTime));
    field.SetText("Role", e.role);
    field.SetText("Contents", e.reason);
    return outer;
  }

  TPDFIndirect* frame = NewForm(file, bw, bh);
  // The Resources lookup works because NewForm created it. The outer form only draws the frame as
  // FRM.
  SubDict(*outer->Stream()->LookupAs<TPDFDictionary>("Resources"), "XObject").SetRef("FRM", frame);
  SetContent(*outer->Stream(), "/FRM Do\r\n", streams);

  if (e.kind == EntryKind::Signature || e.kind == EntryKind::SealRecord) {
    // Other fields may need the form's fonts, so the picture joins the resources
    // rather than replacing them.
    if (form) SubDict(SubDict(*form, "DR"), "XObject").SetRef("FRM", frame);
    auto dr = std::make_unique<TPDFDictionary>();
    SubDict(*dr, "XObject").SetRef("FRM", frame);
    // Any DR already on the field is replaced.
    field.Set("DR", std::move(dr));
  }

  // n0 is a fixed 70×70 form holding only a blank-marker comment.
  TPDFIndirect* n0 = NewForm(file, 70, 70);
  SetContent(*n0->Stream(), "% DSBlank\r\n\r\n", streams);

  // n2 keeps the unswapped w×h box; the frame's cm turns it.
  TPDFIndirect* n2 = NewForm(file, w, h);
  TPDFStream& n2s = *n2->Stream();
  n2s.SetName("Name", "FRM");
  auto matrix = std::make_unique<TPDFArray>();
  for (int i : {1, 0, 0, 1, 0, 0}) matrix->AddNumber(i);
  n2s.Set("Matrix", std::move(matrix));
  TPDFDictionary& res = *n2s.LookupAs<TPDFDictionary>("Resources");
  const bool opaque = IsOpaqueKind(e.operationKind);
  if (!opaque) {
    // The R0 state makes stroke and fill 70% opaque; "/R0 gs" selects it in the picture drawing.
    TPDFDictionary& gs = SubDict(SubDict(res, "ExtGState"), "R0");
    gs.SetName("Type", "ExtGState");
    gs.SetBool("AIS", false);
    gs.SetNumber("CA", 0.7);
    gs.SetNumber("ca", 0.7);
  }
  // This is the font that TextAppearance selects as T1_0.
  TPDFDictionary& font = SubDict(SubDict(res, "Font"), "T1_0");
  font.SetName("Type", "Font");
  font.SetName("Subtype", "Type1");
  font.SetName("BaseFont", "Helvetica");
  font.SetName("Encoding", "WinAnsiEncoding");
  auto procs = std::make_unique<TPDFArray>();
  for (const char* p : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) procs->AddName(p);
  res.Set("ProcSet", std::move(procs));

  std::string content;
  // Custom content takes precedence and is used verbatim.
  bool contentSet = !wp.customContent.empty();
  if (contentSet) content = wp.customContent;
  if (!contentSet && wp.appearanceMode == 2) {
    std::string draw;
    if (opaque) {
      // Opaque pictures are drawn only at 0 and 90, with width and height swapped at 90. At 180 or
      // 270, draw stays empty and the text block is used instead.
      if (rotation == 0) draw = Printf("q %d 0 0 %d 0 0 cm /img1 Do Q\r\n", w, h);
      if (rotation == 90) draw = Printf("q %d 0 0 %d 0 0 cm /img1 Do Q\r\n", h, w);
    } else {
      // With transparency the picture is always scaled to w×h, whatever the rotation.
      draw = Printf("/R0 gs\r\nq %d 0 0 %d 0 0 cm /img1 Do Q\r\n", w, h);
    }
    if (!draw.empty()) {
      // Set before the embedImage check: without an embedded picture, n2 gets empty content rather
      // than the text block.
      contentSet = true;
      // A picture kept only in the seal record is not embedded: nothing to draw then.
      if (e.embedImage) {
        TPDFIndirect* image = nullptr;
        // Reuses the stored picture only when this entry shares, brings no image data of its own,
        // and an earlier entry stored one. Otherwise a new image is built and, if sharing, stored
        // for later entries.
        if (e.shareImage && e.widget.imageData.empty() && sharedImage) {
          image = sharedImage;
        } else {
          image = BuildSealImage(file, deflater, e);
          if (e.shareImage) sharedImage = image;
        }
        SubDict(res, "XObject").SetRef("img1", image);
        content = draw;
      }
    }
  }
  // Text is the fallback when there is no custom content and no picture drawing applies.
  if (!contentSet) content = TextAppearance(e, h);
  SetContent(n2s, content, streams);

  TPDFDictionary& frameXObjects =
      SubDict(*frame->Stream()->LookupAs<TPDFDictionary>("Resources"), "XObject");
  frameXObjects.SetRef("n0", n0);
  frameXObjects.SetRef("n2", n2);
  // The frame is filled last, after n0 and n2 exist to be named in its resources.
  SetContent(*frame->Stream(), FrameContent(rotation, w, h), streams);
  return outer;
}

}  // namespace seal::engine::writer
