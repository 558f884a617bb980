// Watermarks and barcodes: unsigned stamps of one picture on every page of the working file, all
// written by one save that stores the picture once.
#include <cmath>
#include <functional>

#include "engine/document.h"
#include "imaging/bitmap.h"
#include "platform/file.h"
#include "platform/temp.h"
#include "winsupport/win.h"
#include "workbench/command_channel.h"
#include "workbench/frm_pdf.h"
#include "workbench/watermark.h"

namespace seal::workbench {
namespace {

// What the reader is told about a prepared barcode picture: a QR code is drawn four times finer
// than it is stamped.
constexpr int32_t kQrDpiX = 384, kQrDpiY = 385, kPdf417Dpi = 96;
constexpr int32_t kScreenDpi = 96;

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteNewFile(const std::string& path, const std::string& bytes) {
  platform::File file = platform::File::Open(path, platform::OpenMode::CreateDenyWrite);
  file.WriteAt(0, bytes.data(), bytes.size());
}

// Where a stamp of w x h goes on a page.
struct TStampRect {
  int x, y, w, h;
};

// Opens the working file, lets check refuse it (a message shown, false), queues one stamp of the
// seal image per page from the last to the first and saves once. Only the last page's entry
// carries the picture; the others draw the same image object.
bool StampEveryPage(TfrmPDF& w, int operationKind,
                    const std::function<bool(engine::TElPDFDocument&)>& check,
                    const std::function<TStampRect(const engine::TElPDFPageInfo&)>& place) {
  try {
    platform::File file = platform::File::Open(w.CacheFile, platform::OpenMode::ReadWriteDenyWrite);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    if (!check(doc)) {
      doc.Close(false);
      return false;
    }
    if (doc.IsEncrypted()) {
      doc.Close(false);
      w.Ui().ShowMessage(win::Ansi(L"当前文档已加密, 无法进行电子签章。"), msInformation);
      return false;
    }
    try {
      std::string image = platform::ReadWholeFile(w.SealImage);
      const auto& pages = doc.Pages();
      for (size_t i = pages.size(); i-- > 0;) {
        engine::TElPDFSignature& entry = doc.Signature(doc.AddSignature());
        entry.kind = engine::EntryKind::Stamp;
        entry.certificationLevel = 0;
        entry.invisible = false;
        entry.widget.appearanceMode = 2;
        if (i + 1 == pages.size()) entry.widget.imageData = std::move(image);
        entry.shareImage = true;
        entry.pageIndex = int(i);
        entry.widget.autoSize = false;
        entry.widget.autoPosition = false;
        entry.operationKind = operationKind;
        entry.signingTime = platform::Now();
        const TStampRect r = place(pages[i]);
        entry.widget.x = r.x;
        entry.widget.y = r.y;
        entry.widget.width = r.w;
        entry.widget.height = r.h;
      }
      if (pages.empty()) {
        doc.Close(false);
        return false;
      }
      doc.Close(true);
    } catch (...) {
      if (doc.IsOpen()) doc.Close(false);
      throw;
    }
    return true;
  } catch (const std::exception& e) {
    w.Ui().ShowError(e.what());
    return false;
  }
}

// A quarter, rounded to the nearest point.
int32_t Quarter(int32_t points) { return int32_t(std::lround(points / 4.0)); }

}  // namespace

std::string TfrmPDF::WatermarkArchive(int type) const {
  return HostFolder + "\\" + WatermarkArchiveName(type);
}

bool TfrmPDF::TakeSealSizeFromPicture() {
  try {
    const TPictureSize size = PictureSizeInPoints(platform::ReadWholeFile(SealImage));
    SealWidth = size.Width;
    SealHeight = size.Height;
    return true;
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return false;
  }
}

bool TfrmPDF::WriteWatermark(bool automatic) {
  const int type = WatermarkChoice.Type;
  const int kind = WatermarkOperationKind(type);
  return StampEveryPage(
      *this, kind,
      [&](engine::TElPDFDocument& doc) {
        if (type == wtOptical && doc.HasAnnotationOfOperationKind(kOpticalWatermarkKind)) {
          Ui().ShowMessage(win::Ansi(L"当前文档已经存在水印。"), msInformation);
          return false;
        }
        if (!automatic || doc.IsEncrypted()) return true;
        const std::string picture = ExtractWatermarkArchive(WatermarkArchive(type));
        if (picture.empty()) {
          Ui().ShowMessage(win::Ansi(L"由于无法正确获取水印文件，水印添加失败！"), msInformation);
          return false;
        }
        SealImage = TempFileName("bmp");
        WriteNewFile(SealImage, picture);
        const TPictureSize size = PictureSizeInPoints(picture);
        SealWidth = size.Width;
        SealHeight = size.Height;
        return true;
      },
      [&](const engine::TElPDFPageInfo& page) {
        if (automatic)
          return TStampRect{Config.AutoWaterX, page.height - Config.AutoWaterY - SealHeight,
                            SealWidth, SealHeight};
        return TStampRect{SealX, SealY - SealHeight, SealWidth, SealHeight};
      });
}

bool TfrmPDF::WriteBarcode(bool qr) {
  const int32_t w = qr ? Quarter(SealWidth) : SealWidth;
  const int32_t h = qr ? Quarter(SealHeight) : SealHeight;
  return StampEveryPage(
      *this, kBarcodeKind, [](engine::TElPDFDocument&) { return true; },
      [&](const engine::TElPDFPageInfo&) {
        return TStampRect{SealX, SealY - h, w, h};
      });
}

bool TfrmPDF::BuildBarcodePicture(bool qr, const std::string& text) {
  if (qr) SealImage = TempFileName("bmp");
  // A picture left by an earlier barcode must not pass for this one.
  DeleteFileW(win::Wide(SealImage).c_str());
  const TDllResult<bool> made =
      qr ? MakeQrPicture(Ui(), text, SealImage) : MakePdf417Picture(Ui(), text, SealImage);
  if (!made.Reached() || !made.value) return false;
  // The PDF417 library's answer says nothing; a text it cannot draw leaves no picture.
  try {
    imaging::ReadBmp(platform::ReadWholeFile(SealImage));
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return false;
  }
  return true;
}

void TfrmPDF::AddWatermark() {
  // The picture, place and type the last manual watermark left.
  WriteWatermark(false);
}

int32_t TfrmPDF::PrepareWatermark() {
  TWatermarkChoice choice = WatermarkChoice;
  const auto accept = [this](int type) {
    if (FileExists(WatermarkArchive(type))) return true;
    Ui().ShowMessage(
        win::Ansi(type == wtOptical ? L"\r\n由于系统缺少光学水印文件，所以暂时无法添加光学水印！"
                                    : L"\r\n由于系统缺少数字水印文件，所以暂时无法添加数字水印！"),
        msInformation);
    return false;
  };
  if (!Ui().ChooseWatermark(choice, accept)) return -1;
  WatermarkChoice = choice;
  // The archive may have gone while the dialog was open.
  if (!FileExists(WatermarkArchive(choice.Type))) {
    Ui().ShowMessage(win::Ansi(L"\r\n系统缺少水印文件，无法添加水印！"), msInformation);
    return -1;
  }
  if (choice.Placement == 1) {
    Progress.Start(win::Ansi(L"正在加盖防伪水印，请稍等..."), opPendingFinish);
    return -1;  // placed already: the reader has nothing to show
  }
  try {
    WriteNewFile(SealImage, WatermarkPreviewPicture());
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return -1;
  }
  SealImageDpiX = SealImageDpiY = kScreenDpi;
  return 0;
}

bool TfrmPDF::SignWatermark() {
  const std::string picture = ExtractWatermarkArchive(WatermarkArchive(WatermarkChoice.Type));
  if (picture.empty()) {
    Ui().ShowMessage(win::Ansi(L"由于无法正确获取水印文件，水印添加失败。"), msInformation);
    return false;
  }
  try {
    SealImage = TempFileName("bmp");
    WriteNewFile(SealImage, picture);
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return false;
  }
  if (!TakeSealSizeFromPicture()) return false;
  if (WatermarkChoice.Placement == 1) {
    SealX = Config.AutoWaterX;
    SealY = Config.AutoWaterY;
    return WriteWatermark(true);
  }
  return WriteWatermark(false);
}

int32_t TfrmPDF::PrepareBarcode() {
  SealPageNo = 0;
  TBarcodeChoice choice = BarcodeChoice;
  if (choice.DocumentNumberText.empty()) choice.DocumentNumberText = platform::RandomStem();
  const auto text = [](const TBarcodeChoice& c) {
    return BarcodeText(c, ShortDateText(), TimeText());
  };
  if (!Ui().ChooseBarcode(choice, text)) return -1;
  BarcodeChoice = choice;
  QrChosen = choice.Qr;
  if (!BuildBarcodePicture(QrChosen, text(choice))) return -1;
  SealImageDpiX = QrChosen ? kQrDpiX : kPdf417Dpi;
  SealImageDpiY = QrChosen ? kQrDpiY : kPdf417Dpi;
  SealType = 0;
  return 0;
}

bool TfrmPDF::SignBarcode() { return TakeSealSizeFromPicture() && WriteBarcode(QrChosen); }

void TfrmPDF::BarcodeCommand(int32_t id, const std::string& parameter, LRESULT& result) {
  if (!DocumentOpen) {
    result = 1;
    return;
  }
  if (id == 57) Busy = false;
  if (SealsAdded > 0) {
    Ui().ShowMessage(win::Ansi(L"本文档存在电子印章\r无法继续添加二维条码。"), msQuestion);
    result = 1;
    return;
  }
  const TParameterList items(parameter);
  const std::string text = items.Item(0);
  SealX = items.Integer(1);
  SealY = items.Integer(2);
  SealPageNo = items.Integer(3);
  if (id == 34) {
    QrChosen = false;
    result = BuildBarcodePicture(false, text) && TakeSealSizeFromPicture() && WriteBarcode(false)
                 ? 0
                 : 1;
    return;
  }
  QrChosen = true;
  if (SealPageNo != 0 && SealPageNo != -2) {
    result =
        BuildBarcodePicture(true, text) && TakeSealSizeFromPicture() && WriteBarcode(true) ? 0 : 1;
    return;
  }
  // The reader lets the user place the code once this message has returned.
  result = 0;
  if (text.empty()) {
    StartCommandTimer(57);
  } else if (BuildBarcodePicture(true, text)) {
    // The reader's FinishSign after the placement stamps this code, not the seal an earlier
    // BeforeShow chose.
    OperationKind = 8;
    Busy = true;
    StartCommandTimer(57);
  }
}

}  // namespace seal::workbench
