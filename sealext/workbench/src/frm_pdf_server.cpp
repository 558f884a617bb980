// The seal server and the local seal file (SoftVer 1 and 3), commands 25 and 26, the form board
// and the operation log.
#include <algorithm>
#include <numeric>
#include <random>

#include "engine/crypto.h"
#include "imaging/bitmap.h"
#include "imaging/measure.h"
#include "platform/file.h"
#include "workbench/command_channel.h"
#include "workbench/form_board.h"
#include "workbench/frm_pdf.h"
#include "workbench/outside_dlls.h"

namespace seal::workbench {
namespace {

constexpr int kServerMode = 1;
constexpr int kSealFileMode = 3;
constexpr int kScreenDpi = 96;
constexpr char kSealFileName[] = "\\PDFSign.key";

// SoftVer 1 is the seal server and 3 the local seal file. Both count as server modes.
bool ServerMode(int softVer) { return softVer == kServerMode || softVer == kSealFileMode; }

std::string Text(const wchar_t* wide) { return win::Ansi(wide); }

// The seal size in points of a picture; a picture without resolution counts as the screen's.
void MeasureSeal(const std::string& path, int32_t& width, int32_t& height) {
  const imaging::Bitmap picture = imaging::ReadBmp(platform::ReadWholeFile(path));
  // A resolution of zero or less counts as the screen's 96.
  const int dpiX = picture.DpiX() > 0 ? picture.DpiX() : kScreenDpi;
  const int dpiY = picture.DpiY() > 0 ? picture.DpiY() : kScreenDpi;
  width = imaging::PixelsToPoints(picture.Width(), dpiX);
  height = imaging::PixelsToPoints(picture.Height(), dpiY);
}

// Whether the bytes are a PFX that opens with the password.
bool PfxOpens(const std::string& pfx, const std::string& password) {
  try {
    // Only whether loading throws matters, and the store is discarded straight away.
    engine::CertificateStore store;
    store.LoadPkcs12(pfx, password);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// "yyyymmddhhmmss" and six different random digits.
std::string TimeIdentifier() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The 14 stamp digits and the terminator fit in 16 bytes.
  char stamp[16];
  snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond);
  std::string digits(10, '0');
  // Fills the digits '0' to '9', shuffled and cut to six, so no digit repeats. The result is 20
  // characters long.
  std::iota(digits.begin(), digits.end(), '0');
  std::random_device source;
  std::shuffle(digits.begin(), digits.end(), std::mt19937(source()));
  return stamp + digits.substr(0, 6);
}

}  // namespace

// Server address derived from the stored online URL.
std::string TfrmPDF::ServerBase() const { return ServerBaseUrl(ReadOnlineUrl()); }

// Signs the user in to the seal server, which only SoftVer 1 needs. It returns 0 when the user is
// signed in or no login is needed, -1 when the dialog is cancelled, and nullopt for a read-only
// form. An existing LoginName counts as signed in.
std::optional<int32_t> TfrmPDF::UserLogin() {
  if (Config.SoftVer != kServerMode) return 0;
  if (ReadOnly) return std::nullopt;
  if (!LoginName.empty()) return 0;
  const std::string base = ServerBase();
  ServerLink.SetSettings({Config.ServerTimeoutMs()});
  // The dialog calls this for each attempt. The returned step tells it which box to focus, or that
  // the login was accepted.
  const TLoginAttempt attempt = [&](const std::string& user, const std::string& password) {
    if (user.empty()) {
      Ui().ShowMessage(Text(L"\r\n登录名不能为空，请输入登录名！"), msInformation);
      return TLoginStep::FocusUser;
    }
    if (password.empty()) {
      Ui().ShowMessage(Text(L"\r\n密码不能为空，请输入密码！"), msInformation);
      return TLoginStep::FocusPassword;
    }
    std::string url = base + LoginQuery(user, password);
    const TServerReply reply = ServerLink.Get(url);
    // The URL carries the password, so it is wiped as soon as the reply has come back.
    Wipe(url);
    if (!reply.Reached) {
      Ui().ShowMessage(Text(L"\r\n  由于无法连接到签章服务端，登录失败！  "), msInformation);
      return TLoginStep::FocusUser;
    }
    if (!reply.Body) {
      Ui().ShowMessage(Text(L"\r\n由于无法从签章服务端获取用户信息，无法登录！"), msInformation);
      return TLoginStep::FocusUser;
    }
    try {
      if (!ParseLoginReply(*reply.Body)) {
        Ui().ShowMessage(Text(L"\r\n  此用户不存在或密码错误！  "), msInformation);
        return TLoginStep::FocusUser;
      }
    } catch (const std::exception& e) {
      Ui().ShowMessage(Text(L"\r\n发生意外错误。错误信息如下：\r\n") + e.what(), msInformation);
      return TLoginStep::FocusUser;
    }
    LoginName = user;
    // The old password is wiped before the new one is kept.
    Wipe(LoginPassword);
    LoginPassword = password;
    return TLoginStep::Accepted;
  };
  return Ui().ShowLogin(attempt) ? 0 : -1;
}

void TfrmPDF::ForgetLogin() {
  LoginName.clear();
  Wipe(LoginPassword);
}

// Picks the seal code for sealType from the server or the seal file. An empty string means no
// seal, either after a message or because the user cancelled.
std::string TfrmPDF::ChooseSealCode(int32_t sealType) {
  if (Config.SoftVer == kServerMode) {
    // Types 5 and 7 use the fixed code "Postil" without asking the server.
    if (sealType == 5 || sealType == 7) return "Postil";
    ServerLink.SetSettings({Config.ServerTimeoutMs()});
    const TServerReply reply = ServerLink.Get(ServerBase() + SealListQuery(LoginName, sealType));
    if (!reply.Reached) {
      Ui().ShowMessage(Text(L"\r\n由于无法连接到电子签章服务端，电子签章失败！"), msInformation);
      return {};
    }
    if (!reply.Body) {
      Ui().ShowMessage(Text(L"\r\n由于无法从签章服务端获取电子印章，无法进行电子签章！"),
                       msInformation);
      return {};
    }
    std::vector<TServerSeal> seals;
    try {
      seals = ParseSealList(*reply.Body);
    } catch (const std::exception& e) {
      Ui().ShowMessage(Text(L"\r\n加载电子印章列表错误！\r\n错误信息：") + e.what(), msInformation);
      return {};
    }
    if (seals.empty()) {
      Ui().ShowMessage(Text(L"\r\n电子签章服务端找不到您的电子印章，请联系管理员！"),
                       msInformation);
      return {};
    }
    // A single seal is taken without showing the choice.
    if (seals.size() == 1) return seals.front().Code;
    std::vector<std::string> names;
    for (const TServerSeal& seal : seals) names.push_back(seal.Name);
    const int chosen = Ui().ChooseSealName(names);
    // A chosen index outside the list counts as cancelled.
    return chosen >= 0 && size_t(chosen) < seals.size() ? seals[size_t(chosen)].Code : "";
  }
  if (Config.SoftVer == kSealFileMode) {
    std::vector<TSealFileEntry> entries;
    try {
      entries = ParseSealFile(platform::ReadWholeFile(HostFolder + kSealFileName));
    } catch (const std::exception&) {
      // A file that is missing, unreadable or no XML gives no seals either.
      Ui().ShowMessage(Text(L"没有可用的软印章文件,无法进行电子签章！"), msInformation);
      return {};
    }
    std::vector<std::string> codes, names;
    for (const TSealFileEntry& entry : entries) {
      // Only entries of the requested type with a name are offered.
      if (entry.Type != sealType || entry.Name.empty()) continue;
      codes.push_back(entry.Code);
      names.push_back(entry.Name);
    }
    if (codes.empty()) {
      Ui().ShowMessage(Text(L"\r\n没有可用的电子印章，无法进行签章！"), msInformation);
      return {};
    }
    const int chosen = Ui().ChooseSealName(names);
    return chosen >= 0 && size_t(chosen) < codes.size() ? codes[size_t(chosen)] : "";
  }
  return {};
}

// Fetches the seal picture into SealImage and the certificate into a temporary PFX file with its
// password. Any earlier certificate is forgotten first. On failure, nothing of it is left behind.
bool TfrmPDF::FetchCertificate(const std::string& code, int32_t sealType) {
  ForgetServerCertificate();
  const std::string failure = Text(L"\r\n解析软证书失败！\r\n错误信息：");
  try {
    if (Config.SoftVer == kSealFileMode) {
      std::vector<TSealFileEntry> entries =
          ParseSealFile(platform::ReadWholeFile(HostFolder + kSealFileName));
      const auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&](const TSealFileEntry& e) { return e.Code == code; });
      if (entry == entries.end()) throw EServerReplyError("No seal with code " + code);
      WriteServerFile(SealImage, DecodeBase64(entry->ImageText), false);
      std::string pfx = DecodeBase64(entry->PfxText);
      CertificateFile = TempFileName("pfx");
      WriteServerFile(CertificateFile, pfx, true);
      std::string accepted;
      // The dialog repeats until the password opens the PFX or the user gives up. Only a password
      // that opened the PFX is kept.
      const bool opened = Ui().AskPfxPassword([&](const std::string& password) {
        if (PfxOpens(pfx, password)) {
          accepted = password;
          return true;
        }
        Ui().ShowBox(Text(L"错误"), Text(L"密码错误！"));
        return false;
      });
      Wipe(pfx);
      if (!opened) {
        ForgetServerCertificate();
        return false;
      }
      CertificatePassword = std::move(accepted);
      return true;
    }

    ServerLink.SetSettings({Config.ServerTimeoutMs()});
    const TServerReply reply =
        ServerLink.Get(ServerBase() + CertificateQuery(code, LoginName, sealType));
    if (!reply.Body) {
      Ui().ShowMessage(Text(L"\r\n无法从签章服务端获取软证书！"), msInformation);
      return false;
    }
    TServerCertificate certificate = ParseCertificateReply(*reply.Body);
    if (certificate.PackedImage) {
      TOutsideDlls dlls(Ui());
      const TDllResult<std::string> unpacked = dlls.UnzipContent(*certificate.PackedImage);
      // A DLL without the unpack function stops here without a message.
      if (unpacked.call == TDllCall::MissingFunction) return false;
      if (unpacked.Reached() && unpacked.result != 0)
        throw EServerReplyError("The seal picture cannot be unpacked (" +
                                std::to_string(unpacked.result) + ")");
      // Without the DLL the picture is taken as it came.
      WriteServerFile(SealImage, unpacked.Reached() ? unpacked.value : *certificate.PackedImage,
                      false);
    }
    if (certificate.Pfx) {
      CertificateFile = TempFileName("pfx");
      WriteServerFile(CertificateFile, *certificate.Pfx, true);
      Wipe(*certificate.Pfx);
    }
    // Whatever password the reply carried is moved into CertificatePassword.
    CertificatePassword = std::move(certificate.Password);
    return true;
  } catch (const std::exception& e) {
    ForgetServerCertificate();
    Ui().ShowMessage(failure + e.what(), msInformation);
    return false;
  }
}

// Deletes the temporary PFX, if one exists, and wipes its password. Repeating the call does no
// harm.
void TfrmPDF::ForgetServerCertificate() {
  if (!CertificateFile.empty()) DeleteFileW(win::Wide(CertificateFile).c_str());
  CertificateFile.clear();
  Wipe(CertificatePassword);
}

// Outside the server modes it returns false at once. Otherwise both the code choice and the
// certificate fetch must succeed.
bool TfrmPDF::ChooseServerSeal(int32_t sealType) {
  if (!ServerMode(Config.SoftVer)) return false;
  ServerSealCode = ChooseSealCode(sealType);
  return !ServerSealCode.empty() && FetchCertificate(ServerSealCode, sealType);
}

// Finishes a server-mode seal. Only operation kind 1 signs, with an empty provider because the
// certificate file carries the key. The login, SealImage and certificate are always dropped
// afterwards.
void TfrmPDF::RunServerFinish() {
  try {
    // Types 1 to 4 take their size from the picture, as in RunFinish.
    if (SealType >= 1 && SealType <= 4) MeasureSeal(SealImage, SealWidth, SealHeight);
    if (OperationKind == 1) {
      if (SignSingleSeal("", OperationKind, CertificateFile, CertificatePassword))
        OperationSucceeded = true;
    }
  } catch (const std::exception& e) {
    Ui().ShowMessage(Text(L"\r\n由于意外错误，盖章无法继续。错误信息如下：\r\n") + e.what(),
                     msInformation);
  }
  Busy = false;
  ForgetLogin();
  if (!SealImage.empty()) DeleteFileW(win::Wide(SealImage).c_str());
  ForgetServerCertificate();
}

void TfrmPDF::ServerCommand(int32_t id, const std::string& parameter, LRESULT& result) {
  const TParameterList items(parameter);
  if (id == 25) {
    if (ReadOnly) return;
    if (Config.SoftVer == kServerMode) {
      const std::string loginName = items.Item(1);
      const int32_t page = items.Integer(2), x = items.Integer(3), y = items.Integer(4);
      // A different login name drops the stored password, so the new user must sign in again.
      if (loginName != LoginName) ForgetLogin();
      LoginName = loginName;
      SetSealPageNo(page);
      SealX = x;
      SealY = y;
      ServerSealCode.clear();
    }
    // The command itself is carried out later, when the timer fires.
    StartCommandTimer(25);
    return;
  }
  if (id != 26) return;
  OperationSucceeded = false;
  // Every item is read before anything changes: a bad one leaves the state as it was.
  const std::string loginName = items.Item(1), code = items.Item(2);
  const int32_t sealType = items.Integer(3), page = items.Integer(4), x = items.Integer(5),
                y = items.Integer(6);
  if (loginName != LoginName) ForgetLogin();
  LoginName = loginName;
  ServerSealCode = code;
  SealType = sealType;
  OperationKind = 1;
  SetSealPageNo(page);
  SealX = x;
  SealY = y;
  if (ServerMode(Config.SoftVer)) {
    const bool given = !ServerSealCode.empty();
    // Without a given code, the user chooses one.
    if (!given) ServerSealCode = ChooseSealCode(SealType);
    if (!ServerSealCode.empty() && FetchCertificate(ServerSealCode, SealType)) {
      Busy = true;
      // A text comment with a code the user just chose is placed by the reader, and the command
      // counts as started.
      if (!given && SealType == 7) {
        SendHostCommand(hcPlaceComment, 3);
        result = 0;
        return;
      }
      Progress.Start(Text(L"正在加盖电子印章，请稍等..."), opCommandFinish);
    }
  }
  result = OperationSucceeded ? 0 : 1;
}

// Keeps the kind and the outcome for OnLogTimer. A second call before the timer fires replaces
// both, so only the later operation is logged.
void TfrmPDF::StartLogTimer(int operationKind, bool added) {
  LogKind = operationKind;
  LogAdded = added;
  SetTimer(Handle(), kLogTimerId, kLogDelayMs, nullptr);
}

std::string TfrmPDF::LogDocumentText() const {
  // Document name and identifier separated by ';'. A missing identifier is replaced by a fresh
  // TimeIdentifier on every call.
  return (LogDocumentName.empty() ? SourceFileName : LogDocumentName) + ";" +
         (LogDocumentId.empty() ? TimeIdentifier() : LogDocumentId);
}

bool TfrmPDF::OnLogTimer() {
  // The timer is one-shot, and LogKind is reset to 0, so a stray repeat of the message logs
  // nothing.
  KillTimer(Handle(), kLogTimerId);
  const int kind = std::exchange(LogKind, 0);
  // Kinds 5 and 8 are never logged.
  if (kind == 0 || kind == 5 || kind == 8) return false;
  try {
    if (!Middleware.Connect(Ui(), HostFolder)) return false;
    // The middleware knows no seal of a server or file seal; the record then names none.
    const auto ask = [](const std::function<std::string()>& member) {
      try {
        return member();
      } catch (const std::exception&) {
        return std::string();
      }
    };
    std::string sealName, sealCode;
    // Watermarks and comments log their kind as the seal type, and every other kind logs SealType.
    int32_t sealType = kind;
    switch (kind) {
      case 4:
        sealName = Text(L"添加水印");
        sealCode = ask([this] { return Middleware.GetSealCode(); });
        break;
      case 6:
        sealName = Text(L"全文批注");
        sealCode = "VqtPostil";
        break;
      case 7:
        sealName = Text(L"文字批注");
        sealCode = "VqtTextComment";
        break;
      default:
        sealName = ask([this] { return Middleware.GetSealName(); });
        sealCode = ask([this] { return Middleware.GetSealCode(); });
        sealType = SealType;
        break;
    }
    Middleware.WriteLog(LogDocumentText(), Text(L"签章"), LogAdded ? "TRUE" : "FALSE",
                        Text(LogAdded ? L"成功" : L"失败"), sealName, sealType, sealCode);
    return true;
  } catch (const std::exception&) {
    // The log is the middleware's; a failure to write it changes nothing the user has.
    return false;
  }
}

// Draws the server's form information onto the annotation image. A reply without a body is dropped
// silently.
void TfrmPDF::FetchFormInformation() {
  ServerLink.SetSettings({Config.ServerTimeoutMs()});
  const TServerReply reply = ServerLink.Get(ServerBase() + FormBoardQuery());
  if (!reply.Body) return;
  try {
    DrawFormBoard(ParseFormInformation(*reply.Body), AnnotImage);
  } catch (const std::exception& e) {
    Ui().ShowMessage(Text(L"\r\n加载电子印章列表错误！\r\n错误信息：") + e.what(), msInformation);
  }
}

}  // namespace seal::workbench
