#include "platform/temp.h"
#include "workbench/command_channel.h"
#include "workbench/frm_pdf.h"

namespace seal::workbench {
namespace {

constexpr int32_t kSealPageLocked = -2;

void CreatePageFolder(const std::string& path) {
  if (!CreateDirectoryW(win::Wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    win::ThrowLastError("CreateDirectory");
}

}  // namespace

void TfrmPDF::LoadPDF(const std::string& fileName) {
  try {
    ReadOnly = false;
    ErrorStatic = 0;
    CacheFile = fileName;
    CreatePageFolder(PagePath);
    PageFileStem = platform::RandomStem();
    SealImage = TempFileName("bmp");
    AnnotImage = TempFileName("bmp");
    if (Config.AutoAddWater) AddWatermark();
    DocumentOpen = true;
  } catch (const std::exception&) {
    // The reader asks ErrorStatic; nothing is shown.
    ErrorStatic = 1;
  }
}

void TfrmPDF::Close() { DocumentOpen = false; }

std::string TfrmPDF::GetPageFileName(int32_t pageNumber) const {
  return PagePath + PageFileStem + "-" + std::to_string(pageNumber) + ".vqt.bmp";
}

std::string TfrmPDF::TempFileName(const std::string& extension) const {
  return PagePath + platform::RandomStem() + ".vqt." + extension;
}

void TfrmPDF::SetSealPageNo(int32_t pageNo) {
  if (SealPageNo != kSealPageLocked) SealPageNo = pageNo;
}

void TfrmPDF::SendReply(int id, const std::string& value) const {
  if (!ActiveFormHandle) return;
  std::string text;
  try {
    text = ReplyText(id, value);
  } catch (const std::exception&) {
    return;  // a reply that cannot be made is not sent; the command goes on
  }
  SendReplyXml(text);
}

void TfrmPDF::SendReplyXml(const std::string& text) const {
  if (!ActiveFormHandle) return;
  COPYDATASTRUCT data{};
  data.dwData = 0;
  data.cbData = DWORD(text.size() + 1);
  data.lpData = const_cast<char*>(text.data());
  SendMessageW(static_cast<HWND>(LongToHandle(ActiveFormHandle)), WM_COPYDATA, 0,
               reinterpret_cast<LPARAM>(&data));
}

bool TfrmPDF::SignToobar() const {
  // Open, print, seal list, barcode and settings buttons do not make a sealing toolbar.
  return Config.UnitSealButtonVisible || Config.PrivateSignButtonVisible ||
         Config.MultPageSealButtonVisible || Config.WaterButtonVisible ||
         Config.PostilButtonVisible || Config.HandSignButtonVisible ||
         Config.MuchPageSignButtonVisible;
}

bool TfrmPDF::PrintDone(int32_t printNumber) {
  // Copies count only against the limit of a running copy-limited print.
  if (PrintLimitActive) RemainingCopies = AllowPrintNumber - printNumber;
  return true;
}

int32_t TfrmPDF::BeforeShow(int32_t /*signType*/, int32_t /*param*/) {
  // Nothing can be prepared until interactive sealing exists: the reader places nothing.
  return -1;
}

void TfrmPDF::FinishSign(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t pageNo) {
  SealX = x;
  SealY = y;
  SealWidth = dx;
  SealHeight = dy;
  SetSealPageNo(pageNo);
  // The operation BeforeShow left pending runs behind the wait window.
  Progress.Start(win::Ansi(L"正在加盖电子印章，请稍等..."), opPendingFinish);
}

void TfrmPDF::AddWatermark() {
  // The watermark writer comes with watermarks and barcodes.
}

std::optional<int32_t> TfrmPDF::UserLogin() {
  constexpr int kServerMode = 1;
  if (Config.SoftVer != kServerMode) return 0;
  if (ReadOnly) return std::nullopt;
  if (!LoginName.empty()) return 0;
  // The login dialog comes with the server link; without it no login succeeds.
  return -1;
}

}  // namespace seal::workbench
