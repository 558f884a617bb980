#pragma once
// The auxiliary outside DLLs. Each call loads its DLL by name from the search path, calls one
// stdcall function and frees the DLL again. A missing DLL or function is reported through the
// user-interface seam (where the caller's operation reports it at all) and never fatal.
#include <string>

#include "workbench/ui.h"

namespace seal::workbench {

enum class TDllCall { Done, MissingDll, MissingFunction };

// What a call came to: whether it reached the function, the function's result and its output.
template <typename T>
struct TDllResult {
  TDllCall call = TDllCall::Done;
  int result = 0;
  T value{};
  bool Reached() const { return call == TDllCall::Done; }
};

class TOutsideDlls {
 public:
  explicit TOutsideDlls(TWorkbenchUi& ui) : m_ui(ui) {}

  // VqtPdfPublic.dll ZEPReadCspName: 0 and the name of the provider holding the signing key.
  // A missing DLL or function is shown in the box titled "提示".
  TDllResult<std::string> ReadCspName();
  // VQTSignData.dll GetCert: non-zero when the signer certificate of the PKCS#7 contents in
  // contentsFile was written to certificateFile. Missing DLL or function: reported.
  TDllResult<bool> GetCert(const std::string& contentsFile, const std::string& certificateFile);
  // VQTSignData.dll ShowSignInfo. A DLL that cannot be loaded shows nothing; a missing function
  // is reported.
  TDllResult<bool> ShowSignInfo(const std::string& contentsFile, const std::string& signer,
                                const std::string& reason, const std::string& time,
                                const std::string& location, bool valid);
  // VqtFolioEncryption.dll FolioDecrypt: 0 and the PIN. Missing DLL or function: reported.
  TDllResult<std::string> FolioDecrypt(const std::string& encrypted, const std::string& key1,
                                       const std::string& key2);
  // UnZip.dll ZEPUnzipContent: 0 and the unpacked bytes. A missing DLL is skipped silently
  // (the caller keeps the packed bytes); a missing function is reported.
  TDllResult<std::string> UnzipContent(const std::string& packed);

 private:
  void ReportMissing(TDllCall call, const char* dll, const char* function);

  TWorkbenchUi& m_ui;
};

}  // namespace seal::workbench
