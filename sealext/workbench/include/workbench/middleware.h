#pragma once
// The seal middleware: ISign of VqtMiddle.dll, connected once per workbench. Members are called
// through the interface's table of functions; the four properties are set by name.
#include <string>

#include "VqtMiddle.h"
#include "winsupport/win.h"
#include "workbench/ui.h"

namespace seal::workbench {

class TSealMiddleware {
 public:
  // Creates the class; when that fails, registers hostFolder\VqtMiddle.dll and creates again.
  // False, after the information message, when the DLL cannot be loaded or registered; a
  // failing second creation throws. Once connected, later calls return true at once.
  bool Connect(TWorkbenchUi& ui, const std::string& hostFolder);
  bool Connected() const { return m_sign != nullptr; }
  void Disconnect() { m_sign.Reset(); }

  // Each throws when not connected or when the member returns a failure HRESULT.
  bool IsKeyReady();
  bool OpenKey();
  void SetSealKind(int sealType);
  bool ChooseSeal();
  bool SelectSealByCode(const std::string& code);
  std::string GetSealImageText();
  std::string GetSealName();
  std::string GetSealCode();
  std::string GetSignTime();
  // PublicKeyFile, SealCertID, PDFFile or sealname, through IDispatch by name.
  void SetProperty(const std::string& name, const std::string& value);
  bool Authorize();
  void WriteLog(const std::string& documentId, const std::string& action, const std::string& result,
                const std::string& state, const std::string& sealName, int sealType,
                const std::string& sealCode);

 private:
  ISign& Sign() const;

  win::ComPtr<ISign> m_sign;
};

}  // namespace seal::workbench
