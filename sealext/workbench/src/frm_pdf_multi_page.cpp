// Straddle and multi-page seals: many PDF signatures on many pages of the working file, all
// written by one save.
#include <functional>

#include "engine/certificate.h"
#include "engine/document.h"
#include "engine/security_handler.h"
#include "imaging/bitmap.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/multi_page.h"

namespace seal::workbench {

namespace {

// The signer name: the common name of the certificate that signs, UTF-8 as PDF signatures keep it.
std::string SignerName(const engine::CertificateStore& store) {
  const int index = store.SigningIndex();
  if (index < 0) return {};
  return engine::DescribeCertificate(store.Certificate(size_t(index))).commonName;
}

// The one temporary strip picture, rewritten for each strip (opening a file per strip costs more
// than signing it) and removed with the operation, whatever its end.
class TStripFile {
 public:
  explicit TStripFile(std::string path)
      : m_path(std::move(path)),
        m_file(CreateFileW(win::Wide(m_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr)) {
    if (!m_file) throw engine::EElPDFError("Cannot create " + m_path);
  }
  ~TStripFile() {
    m_file.Reset();
    DeleteFileW(win::Wide(m_path).c_str());
  }
  TStripFile(const TStripFile&) = delete;
  TStripFile& operator=(const TStripFile&) = delete;

  void Write(const std::string& bytes) {
    DWORD written = 0;
    if (!SetFilePointerEx(m_file.Get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
        !WriteFile(m_file.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !SetEndOfFile(m_file.Get()))
      throw engine::EElPDFError("Cannot write " + m_path);
  }

 private:
  std::string m_path;
  win::UniqueFile m_file;
};

}  // namespace

// Opens the working file, lets queue add the entries and saves once. The document closes without
// saving on any failure, so the file stays as it was.
bool TfrmPDF::SignPages(engine::TElPDFPublicKeySecurityHandler& handler,
                        const std::function<bool(engine::TElPDFDocument&)>& queue) {
  try {
    platform::File file = platform::File::Open(CacheFile, platform::OpenMode::ReadWriteDenyWrite);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    if (doc.IsEncrypted()) {
      doc.Close(false);
      Ui().ShowMessage(win::Ansi(L"当前文档已加密,无法进行电子签章。"), msInformation);
      return false;
    }
    handler.CustomName.clear();
    handler.SubFilterSetting = engine::TElPDFPublicKeySecurityHandler::kPkcs7Detached;
    bool queued = false;
    try {
      queued = queue(doc);
    } catch (...) {
      doc.Close(false);
      throw;
    }
    if (!queued) {
      doc.Close(false);
      return false;
    }
    doc.Close(true);
    SealsAdded += 1;
    return true;
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return false;
  }
}

// An entry filled as a single seal is: signed now, drawn from its picture, at a fixed place.
static engine::TElPDFSignature& QueueSeal(engine::TElPDFDocument& doc,
                                          engine::TElPDFPublicKeySecurityHandler& handler,
                                          const std::string& signerName, int operationKind,
                                          int32_t pageRotate, int32_t pageIndex,
                                          std::string image) {
  engine::TElPDFSignature& entry = doc.Signature(doc.AddSignature());
  entry.handler = &handler;
  entry.kind = engine::EntryKind::Signature;
  entry.signerName = signerName;
  entry.signingTime = platform::Now();
  entry.reason.clear();
  entry.certificationLevel = 0;
  entry.invisible = false;
  entry.widget.appearanceMode = 2;
  entry.widget.imageData = std::move(image);
  entry.widget.autoSize = false;
  entry.widget.autoPosition = false;
  entry.widget.rotation = pageRotate;
  entry.pageIndex = pageIndex;
  entry.operationKind = operationKind;
  return entry;
}

static void Place(engine::TElPDFSignature& entry, const TSealRect& rect) {
  entry.widget.x = rect.X;
  entry.widget.y = rect.Y;
  entry.widget.width = rect.Width;
  entry.widget.height = rect.Height;
}

bool TfrmPDF::SignStraddle(engine::TElPDFPublicKeySecurityHandler& handler) {
  return SignPages(handler, [&](engine::TElPDFDocument& doc) {
    const imaging::Bitmap picture = imaging::ReadBmp(platform::ReadWholeFile(SealImage));
    const int32_t pageCount = PageCount > 0 ? PageCount : doc.PageCount();
    const auto strips =
        CutSealStrips(picture, pageCount, PagesPerSeal, SealLayout, SealImageDpiX, SealImageDpiY);
    if (strips.empty()) return false;
    const std::string signer = SignerName(handler.CertStorage());
    TStripFile stripFile(TempFileName("bmp"));
    for (const TSealStrip& strip : strips) {
      // The entry takes the bytes just written, not a second read of them.
      std::string bmp = imaging::WriteBmp(strip.Picture);
      stripFile.Write(bmp);
      const engine::TElPDFPageInfo* page = doc.FindPage(strip.Page - 1);
      if (!page) throw engine::EElPDFError("Page index out of bounds");
      engine::TElPDFSignature& entry =
          QueueSeal(doc, handler, signer, 3, PageRotate, strip.Page - 1, std::move(bmp));
      TSealRect rect{0, 0, strip.Width, strip.Height};
      StripRect(PageRotate, SealX, SealY, strip.Width, strip.Height, page->width, page->height,
                rect);
      Place(entry, rect);
    }
    return true;
  });
}

bool TfrmPDF::SignMultiPage(engine::TElPDFPublicKeySecurityHandler& handler) {
  return SignPages(handler, [&](engine::TElPDFDocument& doc) {
    const std::string image = platform::ReadWholeFile(SealImage);
    const imaging::Bitmap picture = imaging::ReadBmp(image);
    const int32_t w = PixelsToPoints(picture.Width(), SealImageDpiX);
    const int32_t h = PixelsToPoints(picture.Height(), SealImageDpiY);
    std::vector<int32_t> pages = PagesOfList(SealPageList);
    if (pages.empty())
      for (int32_t p = 1; p <= doc.PageCount(); ++p) pages.push_back(p);
    const std::string signer = SignerName(handler.CertStorage());
    for (const int32_t page : pages) {
      engine::TElPDFSignature& entry =
          QueueSeal(doc, handler, signer, 9, PageRotate, page - 1, image);
      TSealRect rect;
      if (SingleSealRect(PageRotate, SealX, SealY, w, h, rect)) Place(entry, rect);
    }
    return !pages.empty();
  });
}

}  // namespace seal::workbench
