/*
 * Turns a chosen seal picture and position into a mark on the working PDF. BeforeShow or
 * SealingCommand records the operation kind, seal type, page and position on the form.
 * PrepareSealPicture puts the seal picture into SealImage and records its resolution. RunFinish
 * then measures the picture, reads the provider name and dispatches the pending kind through
 * RunSealKind, cleaning up SealImage and the certificate afterwards. SignSingleSeal opens
 * CacheFile, adds one signature entry and saves it. The helpers above decode the middleware's hex
 * seal text, parse its signing time and place the seal rectangle for the page rotation.
 */
#include <algorithm>
#include <vector>

#include "engine/document.h"
#include "engine/security_handler.h"
#include "imaging/bitmap.h"
#include "platform/file.h"
#include "winsupport/win.h"
#include "workbench/command_channel.h"
#include "workbench/frm_pdf.h"
#include "workbench/multi_page.h"
#include "workbench/outside_dlls.h"
#include "workbench/sealing_rules.h"
#include "workbench/store_signer.h"

namespace seal::workbench {
namespace {

// Value of one hex digit in either case; -1 tells the caller the character is not a digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fields of 1 to maxDigits digits separated by separator; false for anything else.
bool SplitNumbers(std::string_view text, char separator, size_t maxDigits, std::vector<int>& out) {
  // The output is cleared first, so a false return leaves a partial list that callers must not
  // use.
  out.clear();
  size_t start = 0;
  while (true) {
    // find gives npos on the last field; clamping to size makes the last field end at the text's
    // end. For example, "12:05:30" with ':' and 2 gives {12, 5, 30}.
    const size_t end = std::min(text.find(separator, start), text.size());
    const std::string_view field = text.substr(start, end - start);
    // An empty field rejects doubled, leading or trailing separators ("1::2", ":5", "5:"). The
    // digit limit keeps each value small enough that it cannot overflow an int.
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

// Resolution assumed for a picture whose header gives none.
constexpr int32_t kScreenDpi = 96;

// Month must be 1 to 12 because it indexes kDays. ParseSignTime checks the month before calling.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: a year divisible by 100 but not by 400 is not a leap year.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// An odd length gives an empty string. Otherwise the pairs are decoded high nibble first, so "4a"
// becomes byte 0x4A. Decoding stops at the first pair that is not two hex digits, and the bytes so
// far are returned.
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

// Turns the seal's anchor point into the rectangle given to the engine for each of the four page
// rotations. For example, rotation 0 with anchor (100, 500) and a 40 by 30 seal gives (100, 470,
// 40, 30). Any other rotation gives no rectangle.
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

// The middleware's time text is "yyyy-mm-dd hh:mm:ss", optionally followed by AM or PM at offset
// 19. The exact text "1" means no time. Any failure gives nullopt, and the caller then uses the
// local clock.
std::optional<platform::DateTime> ParseSignTime(const std::string& text) {
  if (text == "1") return std::nullopt;
  std::string_view value = text;
  // Only the AM or PM marker is cut off. The hour is kept as written, and anything past 23 is
  // rejected below.
  if (text.size() >= 21 && (text.compare(19, 2, "AM") == 0 || text.compare(19, 2, "PM") == 0))
    value = value.substr(0, 19);
  const size_t space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::vector<int> date, time;
  // The date fields allow up to 4 digits and the time fields up to 2, and each list must have
  // exactly three values.
  if (!SplitNumbers(value.substr(0, space), '-', 4, date) || date.size() != 3 ||
      !SplitNumbers(value.substr(space + 1), ':', 2, time) || time.size() != 3)
    return std::nullopt;
  const platform::DateTime t{date[0], date[1], date[2], time[0], time[1], time[2]};
  // Range checks, including the day against the real month length, so a 31st of April or a 29th of
  // February in a common year is refused.
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

// A resolution of zero or less falls back to the screen's 96.
int32_t PictureDpiX(const imaging::Bitmap& picture) {
  const int dpi = picture.DpiX();
  return dpi > 0 ? dpi : kScreenDpi;
}

int32_t PictureDpiY(const imaging::Bitmap& picture) {
  const int dpi = picture.DpiY();
  return dpi > 0 ? dpi : kScreenDpi;
}

// Seal size in points, taken from the picture's pixel size at its own resolution in each
// direction.
TSealSize SealSizeOfPicture(const imaging::Bitmap& picture) {
  return {PixelsToPoints(picture.Width(), PictureDpiX(picture)),
          PixelsToPoints(picture.Height(), PictureDpiY(picture))};
}

}  // namespace seal::workbench

namespace seal::workbench {

// Signs CacheFile once with the seal picture in SealImage at SealX/SealY/SealWidth/SealHeight on
// SealPageNo. It returns true only after the document was saved. Every failure is shown to the
// user and returns false.
bool TfrmPDF::SignSingleSeal(const std::string& providerName, int operationKind,
                             const std::string& certificateFile,
                             const std::string& certificatePassword) {
  try {
    // Other writers are denied while the document is open, so nothing can change the file between
    // reading and saving.
    platform::File file = platform::File::Open(CacheFile, platform::OpenMode::ReadWriteDenyWrite);
    engine::TElPDFDocument document;
    document.Open(file, engine::OpenMode::Full);
    if (document.IsEncrypted()) {
      Ui().ShowMessage(win::Ansi(L"当前文档已加密, 无法进行电子签章。"), msInformation);
      return false;
    }

    engine::TElPDFPublicKeySecurityHandler handler;
    // The signature is a detached PKCS#7 signature, which signature verification checks by the
    // same sub-filter.
    handler.SubFilterSetting = engine::TElPDFPublicKeySecurityHandler::kPkcs7Detached;
    std::string signerName;
    // SoftVer 1 and 3 sign with the certificate file and password fetched for the chosen server or
    // file seal. Every other version signs with the provider's key from the system store, unlocked
    // by the stored PIN.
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

    // AddSignature gives the new entry's index. The entry is filled in place and written when the
    // document closes.
    engine::TElPDFSignature& entry = document.Signature(document.AddSignature());
    entry.kind = engine::EntryKind::Signature;
    // The handler is a local and only has to live until Close below has written the signature.
    entry.handler = &handler;
    entry.signerName = signerName;
    std::optional<platform::DateTime> time;
    // The middleware's time is used only when it is connected and its text parses, and the local
    // clock is used otherwise.
    if (Middleware.Connected()) time = ParseSignTime(Middleware.GetSignTime());
    entry.signingTime = time ? *time : platform::Now();
    entry.reason.clear();
    entry.certificationLevel = 0;
    entry.invisible = false;
    entry.widget.appearanceMode = 2;
    entry.widget.imageData = platform::ReadWholeFile(SealImage);
    // SealPageNo counts from 1, while the engine's page index counts from 0.
    entry.pageIndex = SealPageNo - 1;
    entry.widget.autoSize = false;
    entry.widget.autoPosition = false;
    entry.operationKind = operationKind;
    entry.widget.rotation = PageRotate;
    // For a rotation other than 0, 90, 180 or 270, the widget keeps the position and size the new
    // entry came with.
    if (const auto rect = SealRectangle(PageRotate, SealX, SealY, SealWidth, SealHeight)) {
      entry.widget.x = rect->X;
      entry.widget.y = rect->Y;
      entry.widget.width = rect->Width;
      entry.widget.height = rect->Height;
    }
    // Closing with true saves the document with the new signature.
    document.Close(true);
    // The count of seals added in this session, which DeleteSign lowers again.
    ++SealsAdded;
    return true;
  } catch (const std::exception& e) {
    Ui().ShowError(e.what());
    return false;
  }
}

}  // namespace seal::workbench

namespace seal::workbench {

namespace {

// Wait-window label shared by every sealing operation.
constexpr wchar_t kSealingLabel[] = L"正在加盖电子印章，请稍等...";

// SoftVer 1 is the seal server and 3 the local seal file. Both take seal pictures and certificates
// from there instead of the USB key.
bool ServerMode(int softVer) { return softVer == 1 || softVer == 3; }

// Operation kinds whose seal size comes from the picture in SealImage, measured again in
// RunFinish.
bool UsesSealPicture(int kind) {
  return kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 8 || kind == 9;
}

// Operation kinds that need the provider name read through the outside DLLs before signing.
bool NeedsProvider(int kind) {
  return kind == 1 || kind == 2 || kind == 3 || kind == 6 || kind == 7 || kind == 9;
}

}  // namespace

// Prepares the operation the reader asked for. It returns 0 when the reader may let the user place
// the seal, and -1 when it must not. The middleware must connect, see the key and open it before
// anything else.
int32_t TfrmPDF::BeforeShow(int32_t signType, int32_t param) {
  if (!Middleware.Connect(Ui(), HostFolder)) return -1;
  if (!Middleware.IsKeyReady()) {
    Ui().ShowMessage(win::Ansi(L"\r\n请先插入包含电子印章的 USBKey。"), msInformation);
    return -1;
  }
  if (!Middleware.OpenKey()) return -1;

  switch (signType) {
    case 1:
    case 2:
      // Single seals keep their kind number as both the operation kind and the seal type.
      OperationKind = signType;
      SealType = signType;
      break;
    case 3: {
      TStraddleChoice choice;
      // The user chooses the seal type, the pages per seal and the layout for a straddle seal, and
      // cancelling stops the operation.
      if (!Ui().ChooseStraddle(PageCount, choice)) return -1;
      OperationKind = 3;
      SealType = choice.SealType;
      PagesPerSeal = choice.PagesPerSeal;
      SealLayout = choice.Layout;
      break;
    }
    case 4:
    case 9: {
      // signType 9 becomes operation kind 8, which RunSealKind sends to SignBarcode.
      OperationKind = signType == 4 ? 4 : 8;
      SealType = 0;
      // Another mark over a signed document would break its signatures.
      if (SignatureCount() > 0) {
        Ui().ShowBox(win::Ansi(L"提示"),
                     win::Ansi(signType == 4 ? L"已经存在数字签名，不允许添加水印。"
                                             : L"已经存在数字签名，不允许添加二维条码。"));
        return -1;
      }
      // The barcode's preparation sets the resolutions of the symbol it chose.
      return signType == 4 ? PrepareWatermark() : PrepareBarcode();
    }
    case 5:
    case 6:
      // signType 5 becomes operation kind 6 and signType 6 becomes 5. Neither loads a seal picture
      // here.
      OperationKind = signType == 5 ? 6 : 5;
      SealType = 0;
      return 0;
    case 7:
      OperationKind = 7;
      SealType = 0;
      // Only param 3 fetches the form information and draws it onto the annotation image.
      ShowToBoard = param == 3;
      if (param == 3) FetchFormInformation();
      return 0;
    case 8: {
      TMultiPageChoice choice;
      if (!Ui().ChooseMultiPage(PageCount, choice)) return -1;
      // signType 8 becomes operation kind 9, the multi-page seal, with the page list the user
      // chose.
      OperationKind = 9;
      SealType = choice.SealType;
      SealPageList = choice.PageList;
      break;
    }
    default:
      return -1;
  }
  return PrepareSealPicture();
}

// Puts the seal picture for SealType into SealImage and records its resolution for the reader. It
// returns 0 on success and -1 after a cancelled choice or a message.
int32_t TfrmPDF::PrepareSealPicture() {
  Middleware.SetSealKind(SealType);
  if (ServerMode(Config.SoftVer)) {
    // The server or seal-file choice writes SealImage itself and fetches the certificate, so here
    // the picture is only read back for its resolution.
    if (!ChooseServerSeal(SealType)) return -1;
    try {
      const imaging::Bitmap picture = imaging::ReadBmp(platform::ReadWholeFile(SealImage));
      SealImageDpiX = PictureDpiX(picture);
      SealImageDpiY = PictureDpiY(picture);
      return 0;
    } catch (const std::exception& e) {
      Ui().ShowMessage(win::Ansi(L"\r\n获取电子印章失败！\r\n错误信息：\r\n") + e.what(),
                       msInformation);
      return -1;
    }
  }
  try {
    const bool chosen =
        SealCode.empty() ? Middleware.ChooseSeal() : Middleware.SelectSealByCode(SealCode);
    if (!chosen) return -1;
    // The middleware delivers the picture as hex text, and DecodeSealHex turns it into the
    // bitmap's bytes.
    const std::string bytes = DecodeSealHex(Middleware.GetSealImageText());
    // Read before it is written: a picture the reader cannot show never becomes the seal.
    const imaging::Bitmap picture = imaging::ReadBmp(bytes);
    // The picture is written fresh to SealImage, which RunFinish reads again and deletes at the
    // end.
    platform::File file = platform::File::Open(SealImage, platform::OpenMode::CreateDenyWrite);
    file.WriteAt(0, bytes.data(), bytes.size());
    file.Close();
    SealImageDpiX = PictureDpiX(picture);
    SealImageDpiY = PictureDpiY(picture);
    return 0;
  } catch (const std::exception& e) {
    Ui().ShowMessage(win::Ansi(L"\r\n获取电子印章失败！\r\n错误信息：\r\n") + e.what(),
                     msInformation);
    return -1;
  }
}

// The reader calls this once the user has placed the seal. It records the position and the size as
// the reader gives them, and RunFinish replaces the size for kinds that use the seal picture.
void TfrmPDF::FinishSign(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t pageNo) {
  SealX = x;
  SealY = y;
  SealWidth = dx;
  SealHeight = dy;
  SetSealPageNo(pageNo);
  // The operation BeforeShow left pending runs behind the wait window.
  Progress.Start(win::Ansi(kSealingLabel), opPendingFinish);
}

// Carries out the pending OperationKind. Whatever happens, it ends by clearing Busy, deleting
// SealImage, forgetting any fetched certificate and resetting QrChosen, so the next operation
// starts from nothing.
void TfrmPDF::RunFinish() {
  const int kind = OperationKind;
  bool log = false;
  bool added = false;
  try {
    // The seal is as large as its picture at the picture's resolution, overriding the size the
    // reader passed.
    if (UsesSealPicture(kind)) {
      const TSealSize size =
          SealSizeOfPicture(imaging::ReadBmp(platform::ReadWholeFile(SealImage)));
      SealWidth = size.Width;
      SealHeight = size.Height;
    }
    std::string provider;
    bool proceed = true;
    if (NeedsProvider(kind)) {
      TOutsideDlls dlls(Ui());
      const TDllResult<std::string> csp = dlls.ReadCspName();  // shows a missing DLL itself
      // A missing DLL still writes a log entry, recorded as not added. A missing function stops
      // the operation without one.
      if (csp.call == TDllCall::MissingDll) {
        proceed = false;
        log = true;
      } else if (csp.call == TDllCall::MissingFunction) {
        proceed = false;
      } else if (csp.result != 0 && (!ServerMode(Config.SoftVer) || kind == 3)) {
        Ui().ShowMessage(win::Ansi(L"获取签名证书失败, 无法进行数字签名。"), msInformation);
        proceed = false;
      } else {
        provider = csp.value;
      }
    }
    if (proceed) {
      // Once signing is attempted, the outcome is logged, even if it failed.
      log = true;
      added = RunSealKind(kind, provider);
      if (added) OperationSucceeded = true;
    }
  } catch (const std::exception& e) {
    Ui().ShowMessage(win::Ansi(L"\r\n由于意外错误，盖章无法继续。错误信息如下：\r\n") + e.what(),
                     msInformation);
  }
  // Only SoftVer 0 and 1 write the operation log.
  if (log && (Config.SoftVer == 0 || Config.SoftVer == 1)) StartLogTimer(kind, added);
  Busy = false;
  if (!SealImage.empty()) DeleteFileW(win::Wide(SealImage).c_str());
  ForgetServerCertificate();
  QrChosen = false;
}

// Dispatches an operation kind to its signing routine. It returns whether a mark was added, and
// unknown kinds add nothing.
bool TfrmPDF::RunSealKind(int kind, const std::string& provider) {
  switch (kind) {
    case 1:
    case 2:
    case 6:
    case 7:
      return SignSingleSeal(provider, kind, CertificateFile, CertificatePassword);
    case 3:
    case 9: {
      // Both sign with the key of the "My" store in every mode.
      engine::TElPDFPublicKeySecurityHandler handler;
      TOutsideDlls dlls(Ui());
      std::string signerName;
      AddMyStoreSigner(handler.CertStorage(), provider, ReadStorePin(dlls, Config), signerName);
      return kind == 3 ? SignStraddle(handler) : SignMultiPage(handler);
    }
    case 4:
      return SignWatermark();
    case 8:
      return SignBarcode();
    default:
      return false;
  }
}

// Handles the host's sealing commands 21 to 24 and 27, whose parameters arrive as one list. result
// stays 1 unless something this command ran set OperationSucceeded.
void TfrmPDF::SealingCommand(int32_t id, const std::string& parameter, LRESULT& result) {
  // A command answers for what it started itself, never for an earlier operation.
  OperationSucceeded = false;
  result = 1;
  if (!DocumentOpen || !Middleware.Connect(Ui(), HostFolder)) return;
  if (!Middleware.IsKeyReady()) {
    Ui().ShowMessage(win::Ansi(id == 21 ? L"\r\n请先插入包含电子印章的 USB 卡！"
                                        : L"\r\n请先插入包含电子签章的 USB 卡！"),
                     msInformation);
    return;
  }
  const TParameterList items(parameter);
  const std::string label = win::Ansi(kSealingLabel);
  switch (id) {
    case 21: {
      SealType = items.Integer(0);
      const int32_t page = items.Integer(1);
      SetSealPageNo(page);
      SealX = items.Integer(2);
      SealY = items.Integer(3);
      OperationKind = 1;
      // Page -1 hands placement to the reader through a host command, and a page above 0 seals at
      // once at the given position. Page 0 or below -1 records the values and does nothing more.
      if (page == -1) {
        Busy = false;
        if (SealType == 1) SendHostCommand(hcPlaceUnitSeal);
        if (SealType == 2) SendHostCommand(hcPlacePersonalSign);
        if (SealType == 7) SendHostCommand(hcPlaceComment, 1);
      } else if (page > 0) {
        Busy = true;
        Progress.Start(label, opPendingFinish);
      }
      break;
    }
    case 22: {
      const int32_t page = items.Integer(1);
      SetSealPageNo(page);
      SealX = items.Integer(2);
      SealY = items.Integer(3);
      SealType = items.Integer(4);
      // The seal code is kept only for types 1 and 2. For other types it is cleared, so
      // PrepareSealPicture falls back to asking the user.
      SealCode = SealType == 1 || SealType == 2 ? items.Item(7) : std::string();
      OperationKind = 1;
      if (page == -1) {
        Busy = false;
        // The reader's BeforeShow selects the seal by the code.
        if (SealType == 1) SendHostCommand(hcPlaceUnitSeal);
        if (SealType == 2) SendHostCommand(hcPlacePersonalSign);
      } else {
        Busy = true;
        Progress.Start(label, opPendingFinish);
      }
      break;
    }
    case 23:
      SealType = items.Integer(1);
      SetSealPageNo(items.Integer(2));
      SealX = items.Integer(3);
      SealY = items.Integer(4);
      // The server seal code is taken as given, and the wait window starts without any placement
      // by the user.
      ServerSealCode = items.Item(5);
      OperationKind = 1;
      Busy = true;
      Progress.Start(label, opPendingFinish);
      break;
    case 24:
      // False means the user cancelled the straddle choice, and result then stays 1.
      if (!PageAllocationCommand(items)) return;
      break;
    case 27: {
      SealType = items.Integer(0);
      OperationKind = 7;
      const std::string pageList = items.Item(1);
      SealX = items.Integer(2);
      SealY = items.Integer(3);
      SealCode = items.Item(4);
      SetSealPageNo(1);
      if (!pageList.empty()) {
        // A text comment on page 1 with the seal size as it stands; the list goes no further.
        Busy = true;
        Progress.Start(label, opPendingFinish);
      } else {
        Busy = false;
        SendHostCommand(hcChooseCommentPages);
      }
      break;
    }
    default:
      return;
  }
  result = OperationSucceeded ? 0 : 1;
}

// Sets up a seal allocated over pages for command 24. It returns false only when the user cancels
// the choice, and starts the wait window in every other case except a failed server seal choice.
bool TfrmPDF::PageAllocationCommand(const TParameterList& items) {
  SealType = items.Integer(0);
  // Seal type 0 lets the user choose the type, pages per seal and layout. Any other type takes
  // layout and pages per seal from the parameter list.
  if (SealType == 0) {
    TStraddleChoice choice;
    if (!Ui().ChooseStraddle(PageCount, choice)) return false;
    SealType = choice.SealType;
    PagesPerSeal = choice.PagesPerSeal;
    SealLayout = choice.Layout;
  } else {
    SealLayout = items.Integer(1);
    PagesPerSeal = items.Integer(2);
    // An invalid pages-per-seal value only shows a message, and the command continues with the
    // value.
    if (PagesPerSeal <= 0 || PagesPerSeal > LayoutPageLimit(PageCount, SealLayout))
      Ui().ShowMessage(win::Ansi(L"按页面分配印章的数值无效！"), msInformation);
  }
  OperationKind = 2;
  SealX = 0;
  SealY = items.Integer(3);
  LoginName = items.Item(5);
  SealCode = items.Item(6);
  Busy = true;
  if (!ServerMode(Config.SoftVer)) {
    Progress.Start(win::Ansi(kSealingLabel), opPendingFinish);
  } else if (ChooseServerSeal(SealType)) {
    Progress.Start(win::Ansi(kSealingLabel), opCommandFinish);
  } else {
    Busy = false;
    SendReply(kReplyAnswer, "FALSE");
  }
  return true;
}

}  // namespace seal::workbench
