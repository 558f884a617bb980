#include "workbench/outside_dlls.h"

#include <objbase.h>
#include <windows.h>

#include <vector>

#include "winsupport/win.h"

namespace seal::workbench {
namespace {

// One DLL for one call.
class TLoadedDll {
 public:
  explicit TLoadedDll(const char* name) : m_module(LoadLibraryW(win::Wide(name).c_str())) {}
  bool Loaded() const { return static_cast<bool>(m_module); }
  template <typename Function>
  Function Find(const char* name) const {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(m_module.Get(), name)));
  }

 private:
  win::UniqueModule m_module;
};

// Loads dll and finds function; result.call says what was missing.
template <typename Function, typename T>
Function Open(const TLoadedDll& dll, const char* function, TDllResult<T>& result) {
  if (!dll.Loaded()) {
    result.call = TDllCall::MissingDll;
    return nullptr;
  }
  const auto found = dll.Find<Function>(function);
  if (!found) result.call = TDllCall::MissingFunction;
  return found;
}

constexpr char kCspDll[] = "VqtPdfPublic.dll";
constexpr char kSignDataDll[] = "VQTSignData.dll";
constexpr char kFolioDll[] = "VqtFolioEncryption.dll";
constexpr char kUnzipDll[] = "UnZip.dll";

}  // namespace

void TOutsideDlls::ReportMissing(TDllCall call, const char* dll, const char* function) {
  const std::string title = win::Ansi(L"提示");
  if (call == TDllCall::MissingDll && std::string(dll) == kCspDll) {
    m_ui.ShowBox(title, win::Ansi(L"缺少动态链接库'VqtPdfPublic.dll', 无法获取签名证书。"));
  } else if (call == TDllCall::MissingDll) {
    m_ui.ShowBox(title, win::Ansi(L"缺少动态链接库'") + dll + win::Ansi(L"'。"));
  } else if (call == TDllCall::MissingFunction) {
    m_ui.ShowBox(title, win::Ansi(L"动态链接库'") + dll + win::Ansi(L"'找不到函数入口'") +
                            function + win::Ansi(L"'。"));
  }
}

TDllResult<std::string> TOutsideDlls::ReadCspName() {
  using Function = int(__stdcall*)(char*, int*);
  TDllResult<std::string> result;
  const TLoadedDll dll(kCspDll);
  const auto function = Open<Function>(dll, "ZEPReadCspName", result);
  if (!function) {
    ReportMissing(result.call, kCspDll, "ZEPReadCspName");
    return result;
  }
  std::vector<char> name(512, '\0');
  int length = static_cast<int>(name.size());
  result.result = function(name.data(), &length);
  if (result.result == 0 && length >= 0 && length < static_cast<int>(name.size()))
    result.value.assign(name.data(), static_cast<size_t>(length));
  return result;
}

TDllResult<bool> TOutsideDlls::GetCert(const std::string& contentsFile,
                                       const std::string& certificateFile) {
  using Function = int(__stdcall*)(const char*, const char*);
  TDllResult<bool> result;
  const TLoadedDll dll(kSignDataDll);
  const auto function = Open<Function>(dll, "GetCert", result);
  if (!function) {
    ReportMissing(result.call, kSignDataDll, "GetCert");
    return result;
  }
  result.result = function(contentsFile.c_str(), certificateFile.c_str());
  result.value = result.result != 0;
  return result;
}

TDllResult<bool> TOutsideDlls::ShowSignInfo(const std::string& contentsFile,
                                            const std::string& signer, const std::string& reason,
                                            const std::string& time, const std::string& location,
                                            bool valid) {
  using Function =
      int(__stdcall*)(const char*, const char*, const char*, const char*, const char*, int);
  TDllResult<bool> result;
  const TLoadedDll dll(kSignDataDll);
  const auto function = Open<Function>(dll, "ShowSignInfo", result);
  if (!function) {
    if (result.call == TDllCall::MissingFunction)
      ReportMissing(result.call, kSignDataDll, "ShowSignInfo");
    return result;
  }
  result.result = function(contentsFile.c_str(), signer.c_str(), reason.c_str(), time.c_str(),
                           location.c_str(), valid ? 1 : 0);
  result.value = result.result == 0;
  return result;
}

TDllResult<std::string> TOutsideDlls::FolioDecrypt(const std::string& encrypted,
                                                   const std::string& key1,
                                                   const std::string& key2) {
  using Function = int(__stdcall*)(const char*, int, const char*, const char*, char*);
  TDllResult<std::string> result;
  const TLoadedDll dll(kFolioDll);
  const auto function = Open<Function>(dll, "FolioDecrypt", result);
  if (!function) {
    ReportMissing(result.call, kFolioDll, "FolioDecrypt");
    return result;
  }
  // The PIN is never longer than its encrypted text.
  std::vector<char> pin(encrypted.size() + 1, '\0');
  result.result = function(encrypted.data(), static_cast<int>(encrypted.size()), key1.c_str(),
                           key2.c_str(), pin.data());
  if (result.result == 0) result.value.assign(pin.data(), strnlen(pin.data(), pin.size()));
  SecureZeroMemory(pin.data(), pin.size());
  return result;
}

TDllResult<std::string> TOutsideDlls::UnzipContent(const std::string& packed) {
  using Function = int(__stdcall*)(const unsigned char*, int, unsigned char**, int*);
  TDllResult<std::string> result;
  const TLoadedDll dll(kUnzipDll);
  const auto function = Open<Function>(dll, "ZEPUnzipContent", result);
  if (!function) {
    if (result.call == TDllCall::MissingFunction)
      ReportMissing(result.call, kUnzipDll, "ZEPUnzipContent");
    return result;
  }
  unsigned char* bytes = nullptr;
  int length = 0;
  result.result = function(reinterpret_cast<const unsigned char*>(packed.data()),
                           static_cast<int>(packed.size()), &bytes, &length);
  if (result.result == 0 && bytes && length >= 0)
    result.value.assign(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
  CoTaskMemFree(bytes);
  return result;
}

}  // namespace seal::workbench
