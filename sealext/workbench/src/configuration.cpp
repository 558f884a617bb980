/*
 * Finds the encrypted configuration file in the Windows folder or the host folder and decrypts it
 * in memory. It then writes the plain text to a short-lived owner-only file in the temporary
 * folder, so the Windows profile API can read it key by key into a TWorkbenchConfig. The temporary
 * file is deleted as soon as the reading ends. No file, a failed decryption or any thrown error
 * gives a default-constructed configuration rather than an error.
 */
#include "workbench/configuration.h"

#include <cerrno>
#include <cstdlib>

#include "engine/config_cipher.h"
#include "platform/file.h"
#include "platform/temp.h"
#include "winsupport/security.h"
#include "winsupport/win.h"

namespace seal::workbench {

namespace {

constexpr wchar_t kSection[] = L"common";

// True only for an existing path that is not a directory; a failed attribute query counts as
// absent.
bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The decrypted text lives only as long as this object: a new file only the current user may
// open, deleted on destruction whatever happened in between.
class TTempIni {
 public:
  TTempIni(const std::string& folder, const std::string& text) {
    const win::CurrentUser user;
    win::OwnerOnlySecurity security(user);
    std::wstring dir = win::Wide(folder);
    // Adds a separator only when the folder lacks one, so an empty folder yields a bare file name.
    if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    for (int attempt = 0; attempt < 10 && !m_file; ++attempt) {
      m_path = dir + win::Wide(platform::RandomStem()) + L".ini";
      m_file.Reset(CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!m_file && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!m_file) win::ThrowLastError("CreateFile");
    DWORD written = 0;
    const BOOL ok = WriteFile(m_file.Get(), text.data(), DWORD(text.size()), &written, nullptr);
    // The handle is closed right after writing because it was opened with no sharing, and the
    // profile API must open the file again by path.
    m_file.Reset();
    if (!ok || written != text.size()) {
      // A short or failed write throws from the constructor, so the destructor never runs; the
      // file is removed here instead.
      DeleteFileW(m_path.c_str());
      win::ThrowLastError("WriteFile");
    }
  }
  ~TTempIni() { DeleteFileW(m_path.c_str()); }
  TTempIni(const TTempIni&) = delete;
  TTempIni& operator=(const TTempIni&) = delete;
  std::string Path() const { return win::Ansi(m_path); }

 private:
  std::wstring m_path;
  win::UniqueFile m_file;
};

class TIniReader {
 public:
  explicit TIniReader(const std::string& path) : m_path(win::Wide(path)) {}

  // GetPrivateProfileStringW truncates values longer than the 4095 characters the buffer can hold.
  bool ReadRaw(const wchar_t* key, std::string& value) const {
    wchar_t buffer[4096];
    // A missing key gives back the default, which no real value can equal.
    const wchar_t kMissing[] = L"\x1";
    GetPrivateProfileStringW(kSection, key, kMissing, buffer, DWORD(std::size(buffer)),
                             m_path.c_str());
    if (std::wstring(buffer) == kMissing) return false;
    value = win::Ansi(buffer);
    return true;
  }
  void Read(const wchar_t* key, std::string& value) const { ReadRaw(key, value); }
  // Decimal or 0x-hexadecimal, with a sign; anything else keeps the default.
  void Read(const wchar_t* key, int& value) const {
    std::string text;
    if (!ReadRaw(key, text)) return;
    // "0x1F" is read in base 16 as 31. A value such as "-0x10" is parsed in base 10, stops at 'x'
    // and is rejected by the end check.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    // Trailing text such as "12abc", overflow reported through errno, or a value outside the
    // 32-bit range leaves the caller's value untouched.
    if (!text.empty() && *end == '\0' && errno == 0 && n >= INT32_MIN && n <= INT32_MAX)
      value = int(n);
  }
  // An integer, non-zero is true.
  void Read(const wchar_t* key, bool& value) const {
    // Starting from the current value makes a missing or malformed key keep the boolean default.
    int n = value ? 1 : 0;
    Read(key, n);
    value = n != 0;
  }
  void Read(const wchar_t* key, double& value) const {
    std::string text;
    if (!ReadRaw(key, text)) return;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The value changes only when the whole text parses, so "1.5x" keeps the default.
    if (!text.empty() && *end == '\0') value = d;
  }

 private:
  std::wstring m_path;
};

}  // namespace

TWorkbenchConfig ReadConfigurationIni(const std::string& iniPath) {
  TWorkbenchConfig c;
  const TIniReader ini(iniPath);
// The stringised member name becomes a wide literal, so each INI key matches its field name. The
// Read overload is chosen by the field's type.
#define SEAL_READ(key) ini.Read(L"" #key, c.key)
  SEAL_READ(SoftVer);
  SEAL_READ(SoftOrg);
  SEAL_READ(AutoAddWater);
  SEAL_READ(AutoWaterX);
  SEAL_READ(AutoWaterY);
  SEAL_READ(OpenButtonVisible);
  SEAL_READ(PrintButtonVisible);
  SEAL_READ(UnitSealButtonVisible);
  SEAL_READ(PrivateSignButtonVisible);
  SEAL_READ(MultPageSealButtonVisible);
  SEAL_READ(WaterButtonVisible);
  SEAL_READ(PostilButtonVisible);
  SEAL_READ(HandSignButtonVisible);
  SEAL_READ(SealListButtonVisible);
  SEAL_READ(MuchPageSignButtonVisible);
  SEAL_READ(BarCodeBtnButtonVisible);
  SEAL_READ(SignSetButtonVisible);
  SEAL_READ(ShowToBoard);
  SEAL_READ(SSLOptions_Method);
  SEAL_READ(SSLOptions_Mode);
  SEAL_READ(InsertPrintNumber);
  SEAL_READ(WaterOpacity);
  SEAL_READ(SealProofNumber);
  SEAL_READ(SealWaterFont);
  SEAL_READ(SealWaterFontSize);
  SEAL_READ(SealWaterFontColor);
  SEAL_READ(NotKeyBlackSeal);
  SEAL_READ(MultSealRemote);
  SEAL_READ(PrintSetButtonVisible);
  SEAL_READ(DisplaySealDate);
  SEAL_READ(SealDateFormat);
  SEAL_READ(SealDateFont);
  SEAL_READ(SealDateFontSize);
  SEAL_READ(SealDateFontColor);
  SEAL_READ(SealDateRect);
  SEAL_READ(DisplayViewCer);
  SEAL_READ(DisplayDeleteSeal);
  SEAL_READ(PrintSetDefault);
  SEAL_READ(VisibleFileID);
  SEAL_READ(FileIDFont);
  SEAL_READ(FileIDFontSize);
  SEAL_READ(FileIDColor);
  SEAL_READ(LoadHWboard);
  SEAL_READ(SealNameByB64);
  SEAL_READ(MaxTransferMB);
  SEAL_READ(ServerTimeout);
  SEAL_READ(FolioKey1);
  SEAL_READ(FolioKey2);
#undef SEAL_READ
  return c;
}

TWorkbenchConfig ReadConfiguration(const std::string& windowsFolder, const std::string& hostFolder,
                                   const std::string& passphrase, const std::string& tempFolder) {
  std::string source;
  // The Windows folder is tried first; the first existing file wins, and empty folder names are
  // skipped.
  for (const std::string* folder : {&windowsFolder, &hostFolder}) {
    if (folder->empty()) continue;
    const std::string path = *folder + "\\" + kConfigFileName;
    if (IsFile(win::Wide(path))) {
      source = path;
      break;
    }
  }
  if (source.empty()) return {};
  try {
    // Decrypted in memory first: a file that fails its check never reaches the disk.
    const std::string text = engine::DecryptConfig(platform::ReadWholeFile(source), passphrase);
    const TTempIni ini(tempFolder, text);
    // The temporary file lives until this scope ends, so it is deleted after the values have been
    // copied out.
    return ReadConfigurationIni(ini.Path());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace seal::workbench
