#include "copdf_fixture.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace seal::test {
namespace {

// Build paths arrive as the build machine's; Wine shows its root as drive Z.
std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path.rfind('\\', 0) == 0 ? "Z:" + path : path;
}

class RegisteredServer : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(RunRegsvr32(false), 0) << "regsvr32 " << PdfSealExtPath(); }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new RegisteredServer);

}  // namespace

std::string PdfSealExtPath() { return WindowsPath(SEAL_PDFSEALEXT); }
std::string ReaderHostPath() { return WindowsPath(SEAL_READER_HOST); }

int RunRegsvr32(bool unregister) {
  // No pipes: a Wine service that regsvr32 happens to start would inherit them and keep them
  // open long after regsvr32 has gone.
  std::wstring line = L"regsvr32 /s " + std::wstring(unregister ? L"/u " : L"") + L"\"" +
                      win::Wide(PdfSealExtPath()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return -1;
  win::UniqueHandleObject processHandle(process.hProcess), thread(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return int(code);
}

win::ComPtr<ICoPDF> CreateCoPDF() {
  CLSID clsid{};
  win::ThrowIfFailed(CLSIDFromProgID(L"PdfSealExt.CoPDF", &clsid), "CLSIDFromProgID");
  win::ComPtr<ICoPDF> copdf;
  win::ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICoPDF,
                                      reinterpret_cast<void**>(copdf.GetAddressOf())),
                     "CoCreateInstance");
  return copdf;
}

std::string ErrorInfoText() {
  win::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR description = nullptr;
  info->GetDescription(&description);
  win::UniqueBstr owner(description);
  return win::FromBstr(description);
}

}  // namespace seal::test
