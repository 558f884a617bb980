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
    if (Config.AutoAddWater) WriteWatermark(true);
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

}  // namespace seal::workbench
