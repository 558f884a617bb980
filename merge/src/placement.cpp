/*
 * SealPlacer turns one seal element into one or more SealRecord signature entries in the document,
 * and records each one in m_placed. Place chooses the layout from the operation type: 3 is a
 * straddle cut into strips, 9 is the same seal on a list of pages, and anything else is a single
 * seal. Every picture passes through the temporary file, written by WriteTemp and read back by
 * ReadTemp before each entry. All entries of one element share its SealID as field name and the
 * same record text.
 */
#include "placement.h"

#include <stdexcept>

#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "imaging/strips.h"
#include "merge/shared.h"
#include "platform/file.h"

namespace seal::merge {

using engine::TElPDFSignature;

const engine::TElPDFPageInfo& SealPlacer::Page(int number) const {
  // Numbers below 1, or pages FindPage does not return, throw out_of_range naming the page count.
  const engine::TElPDFPageInfo* page = number < 1 ? nullptr : m_doc.FindPage(number - 1);
  if (!page)
    throw std::out_of_range("page " + std::to_string(number) + " is outside the document (" +
                            std::to_string(m_doc.PageCount()) + " pages)");
  return *page;
}

// Each entry uses appearance mode 2 without auto size or position, and takes its rotation from the
// page. The returned reference points into the document's signature list.
TElPDFSignature& SealPlacer::NewEntry(const Setup& s, int page, int x, int y, int w, int h,
                                      std::string image, bool embed) {
  const auto& info = Page(page);
  TElPDFSignature& e = m_doc.Signature(m_doc.AddSignature());
  e.signerName = s.element->SealUser();
  e.signingTime = s.time;
  e.reason.clear();
  e.certificationLevel = 0;
  e.invisible = false;
  e.widget.appearanceMode = 2;
  e.widget.autoSize = false;
  e.widget.autoPosition = false;
  e.pageIndex = page - 1;
  e.widget.rotation = info.rotation;
  e.kind = engine::EntryKind::SealRecord;
  e.fieldName = s.element->SealID();
  e.sealRecord = *s.record;
  e.operationKind = s.opType;
  e.embedImage = embed;
  e.widget.x = x;
  e.widget.y = y;
  e.widget.width = w;
  e.widget.height = h;
  e.widget.imageData = std::move(image);
  m_placed.push_back({e.fieldName, page, x, y, w, h, s.opType, embed});
  return e;
}

void SealPlacer::WriteTemp(const std::string& bytes) const {
  auto f = platform::File::Open(m_temp, platform::OpenMode::CreateDenyWrite);
  f.WriteAt(0, bytes.data(), bytes.size());
}

std::string SealPlacer::ReadTemp() const {
  auto f = platform::File::Open(m_temp, platform::OpenMode::ReadOnly);
  // The buffer is sized to the file, then shrunk to the bytes actually read.
  std::string bytes(size_t(f.Size()), '\0');
  bytes.resize(f.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

void SealPlacer::Place(const SealElement& element, const std::string& record,
                       const std::string& imageHex, bool forceVisible) {
  Setup s{&element, &record, element.OpType(), {}};
  if (auto t = element.Time()) s.time = ParseTimeText(*t);
  // Elements are visible unless VqtSignType is 1, and forceVisible overrides even that.
  const bool visible = forceVisible || element.VqtSignType() != 1;
  if (s.opType == 3)
    Straddle(s, imageHex, visible);
  else if (s.opType == 9)
    PageRange(s, imageHex, visible);
  else
    Single(s, imageHex, visible);
}

void SealPlacer::Single(const Setup& s, const std::string& imageHex, bool embed) {
  const SealElement& e = *s.element;
  NewEntry(s, e.Pn(), RoundTiesEven(e.X()), RoundTiesEven(e.Y()), e.W(), e.H(),
           HexImageText(imageHex), embed);
}

// Page sizes divide positions; a page without a usable MediaBox cannot place a relative seal.
static double Ratio(double v, int size, int page) {
  // Throws for sizes of zero or below. For example, X 300 on a 600-point-wide page gives 0.5.
  if (size <= 0) throw std::runtime_error("page " + std::to_string(page) + " has no usable size");
  return v / size;
}

// The position stays relative to the base page pn: X 300 on a 600-wide base lands at 400 on an
// 800-wide listed page. Invisible seals get one entry on pn only. A listed page outside the
// document throws after earlier pages were already queued.
void SealPlacer::PageRange(const Setup& s, const std::string& imageHex, bool visible) {
  const SealElement& e = *s.element;
  const int pn = e.Pn();
  const auto& base = Page(pn);
  const double rx = Ratio(e.X(), base.width, pn);
  const double ry = Ratio(e.Y(), base.height, pn);
  std::string image = HexImageText(imageHex);
  WriteTemp(image);
  if (!visible) {
    NewEntry(s, pn, RoundTiesEven(base.width * rx), RoundTiesEven(base.height * ry), e.W(), e.H(),
             ReadTemp(), false);
    return;
  }
  for (const std::string& item : CommaList(e.PageRange())) {
    const int q = ToInt(item);
    const auto& page = Page(q);
    NewEntry(s, q, RoundTiesEven(page.width * rx), RoundTiesEven(page.height * ry), e.W(), e.H(),
             ReadTemp(), true);
  }
}

void SealPlacer::Straddle(const Setup& s, const std::string& imageHex, bool visible) {
  const SealElement& e = *s.element;
  const std::string image = HexImageText(imageHex);
  const imaging::Bitmap picture = imaging::ReadBmp(image);
  WriteTemp(image);
  // Point size is measured on the BMP read back from the temporary file.
  const imaging::PointSize size = imaging::MeasurePoints(imaging::ReadBmp(ReadTemp()));
  const int n = e.SealMultPage();
  if (n <= 0) throw std::invalid_argument("sealMultPage must be at least 1");
  // A document has fewer pages than it can have objects: a larger group is a wrong number, not
  // a straddle that happens to find too few pages.
  constexpr int kMostPages = 8388607;
  if (n > kMostPages) throw std::invalid_argument("sealMultPage is larger than any document");
  // CutStrips receives the group size, the odd/even setting, the page count and the picture width
  // in pixels.
  const auto strips =
      imaging::CutStrips(n, e.SealMultPageOddEven(), m_doc.PageCount(), picture.Width());

  const int pn = e.Pn();
  const auto& base = Page(pn);
  // r is the seal's relative position along the page edge that carries the strips. It is taken
  // from X/width on pages rotated 90 or 270 and from Y/height otherwise.
  const double r = (base.rotation == 90 || base.rotation == 270) ? Ratio(e.X(), base.width, pn)
                                                                 : Ratio(e.Y(), base.height, pn);
  auto place = [&](const imaging::Strip& strip, std::string bytes, bool embed) {
    const auto& page = Page(strip.page);
    const int sw = imaging::PixelsToPoints(strip.width, size.dpiX);
    int x, y;
    // Unrotated pages put the strip at the right edge: width 595 and strip 30 give x 565. Rotation
    // 90 uses the top edge, 180 the left edge and 270 the bottom edge.
    switch (page.rotation) {
      case 90:
        x = RoundTiesEven(page.width * r), y = page.height - sw;
        break;
      case 180:
        x = 0, y = RoundTiesEven(page.height * r);
        break;
      case 270:
        x = RoundTiesEven(page.width * r), y = 0;
        break;
      default:
        x = page.width - sw, y = RoundTiesEven(page.height * r);
        break;
    }
    NewEntry(s, strip.page, x, y, sw, size.height, std::move(bytes), embed);
  };

  // Invisible seals get one unembedded entry with the whole picture on the strip that falls on pn,
  // and no entry if none does.
  if (!visible) {
    for (const auto& strip : strips) {
      if (strip.page == pn) {
        place(strip, ReadTemp(), false);
        return;
      }
    }
    return;
  }
  // The picture is reduced to 8 bits once. Each strip is cut from it, written as a BMP and read
  // back, and keeps the full picture height in points.
  const imaging::Bitmap eightBit = imaging::ReduceTo8Bit(picture);
  for (const auto& strip : strips) {
    WriteTemp(imaging::WriteBmp(imaging::CutStrip(eightBit, strip.left, strip.width)));
    place(strip, ReadTemp(), true);
  }
}

}  // namespace seal::merge
