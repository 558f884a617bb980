/*
 * Gives the CoPDF tests their shared setup: a gtest environment registers the DLL with regsvr32
 * before any test runs, the paths come from build-time values through WindowsPath, and CreateCoPDF
 * looks up the class by ProgID and creates an in-process instance. CreateCoPDF therefore depends
 * on the registration having succeeded first.
 */
#include "copdf_fixture.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace seal::test {
namespace {

class RegisteredServer : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(RunRegsvr32(false), 0) << "regsvr32 " << PdfSealExtPath(); }
};

// The environment is added during static initialisation, so it is already in place when the tests
// start; gtest takes ownership of the object.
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
  // A failed call and a null object both mean there is no error information, and the text is then
  // empty.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR description = nullptr;
  info->GetDescription(&description);
  win::UniqueBstr owner(description);
  return win::FromBstr(description);
}

}  // namespace seal::test
