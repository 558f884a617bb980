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
  std::vector<std::string> argv = {"regsvr32", "/s"};
  if (unregister) argv.push_back("/u");
  argv.push_back(PdfSealExtPath());
  return RunWithoutPipes(argv);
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
