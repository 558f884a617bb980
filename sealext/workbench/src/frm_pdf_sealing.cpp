#include <algorithm>
#include <vector>

#include "engine/document.h"
#include "engine/security_handler.h"
#include "platform/file.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/outside_dlls.h"
#include "workbench/sealing_rules.h"
#include "workbench/store_signer.h"

namespace seal::workbench {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fields of 1 to maxDigits digits separated by separator; false for anything else.
bool SplitNumbers(std::string_view text, char separator, size_t maxDigits, std::vector<int>& out) {
  out.clear();
  size_t start = 0;
  while (true) {
    const size_t end = std::min(text.find(separator, start), text.size());
    const std::string_view field = text.substr(start, end - start);
    if (field.empty() || field.size() > maxDigits) return false;
    int value = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    out.push_back(value);
    if (end == text.size()) return true;
    start = end + 1;
  }
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string DecodeSealHex(std::string_view text) {
  std::string bytes;
  if (text.size() % 2 != 0) return bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::optional<TSealRect> SealRectangle(int pageRotate, int sealX, int sealY, int w, int h) {
  switch (pageRotate) {
    case 0:
      return TSealRect{sealX, sealY - h, w, h};
    case 90:
      return TSealRect{sealX, sealY, w, h};
    case 180:
      return TSealRect{sealX - w, sealY, w, h};
    case 270:
      // The page is turned a quarter, so the seal's sides swap against the page's axes.
      return TSealRect{sealX - h, sealY - w, w, h};
    default:
      return std::nullopt;
  }
}

std::optional<platform::DateTime> ParseSignTime(const std::string& text) {
  if (text == "1") return std::nullopt;
  std::string_view value = text;
  if (text.size() >= 21 && (text.compare(19, 2, "AM") == 0 || text.compare(19, 2, "PM") == 0))
    value = value.substr(0, 19);
  const size_t space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::vector<int> date, time;
  if (!SplitNumbers(value.substr(0, space), '-', 4, date) || date.size() != 3 ||
      !SplitNumbers(value.substr(space + 1), ':', 2, time) || time.size() != 3)
    return std::nullopt;
  const platform::DateTime t{date[0], date[1], date[2], time[0], time[1], time[2]};
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

}  // namespace seal::workbench

namespace seal::workbench {

bool TfrmPDF::SignSingleSeal(const std::string& providerName, int operationKind,
                             const std::string& certificateFile,
                             const std::string& certificatePassword) {
  try {
    platform::File file = platform::File::Open(CacheFile, platform::OpenMode::ReadWriteDenyWrite);
    engine::TElPDFDocument document;
    document.Open(file, engine::OpenMode::Full);
    if (document.IsEncrypted()) {
      Ui().ShowMessage(win::Ansi(L"当前文档已加密, 无法进行电子签章。"), msInformation);
      return false;
    }

    engine::TElPDFPublicKeySecurityHandler handler;
    handler.SubFilterSetting = engine::TElPDFPublicKeySecurityHandler::kPkcs7Detached;
    std::string signerName;
    if (Config.SoftVer == 1 || Config.SoftVer == 3) {
      std::string bytes;
      try {
        bytes = platform::ReadWholeFile(certificateFile);
      } catch (const std::exception&) {
        // An unreadable file is no certificate either.
      }
      if (!LoadCertificateFile(handler.CertStorage(), bytes, certificatePassword, signerName)) {
        Ui().ShowMessage(win::Ansi(L"无法获取数字证书，电子签章失败。"), msInformation);
        return false;
      }
    } else {
      TOutsideDlls dlls(Ui());
      // No match leaves the store empty; the engine refuses to sign with its own message.
      AddMyStoreSigner(handler.CertStorage(), providerName, ReadStorePin(dlls, Config), signerName);
    }

    engine::TElPDFSignature& entry = document.Signature(document.AddSignature());
    entry.kind = engine::EntryKind::Signature;
    entry.handler = &handler;
    entry.signerName = signerName;
    std::optional<platform::DateTime> time;
    if (Middleware.Connected()) time = ParseSignTime(Middleware.GetSignTime());
    entry.signingTime = time ? *time : platform::Now();
    entry.reason.clear();
    entry.certificationLevel = 0;
    entry.invisible = false;
    entry.widget.appearanceMode = 2;
    entry.widget.imageData = platform::ReadWholeFile(SealImage);
    entry.pageIndex = SealPageNo - 1;
    entry.widget.autoSize = false;
    entry.widget.autoPosition = false;
    entry.operationKind = operationKind;
    entry.widget.rotation = PageRotate;
    if (const auto rect = SealRectangle(PageRotate, SealX, SealY, SealWidth, SealHeight)) {
      entry.widget.x = rect->x;
      entry.widget.y = rect->y;
      entry.widget.width = rect->width;
      entry.widget.height = rect->height;
    }
    document.Close(true);
    ++SealsAdded;
    return true;
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return false;
  }
}

}  // namespace seal::workbench

namespace seal::workbench {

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

void TfrmPDF::RunFinish() { Busy = false; }

void TfrmPDF::SealingCommand(int32_t /*id*/, const std::string& /*parameter*/,
                             LRESULT& /*result*/) {}

}  // namespace seal::workbench
