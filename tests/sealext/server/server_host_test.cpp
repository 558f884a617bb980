// The reader host, as the reader, has a seal made with a server seal by command message: its
// workbench in SoftVer 1 by its configuration file, the seal server being the double.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "engine/config_cipher.h"
#include "outside_setup.h"
#include "pdf_fixture.h"
#include "server_folder.h"
#include "test_util.h"
#include "winsupport/win.h"

namespace seal::test {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\VQT\\For Office V1.0";

TEST(ServerReaderHost, CommandSealsWithTheServersPfx) {
  FillServer();
  ASSERT_EQ(RunWithoutPipes({"regsvr32", "/s", WindowsPath(SEAL_PDFSEALEXT)}), 0);
  TempDir dir;
  // The reader's folder: the host program, the DLLs it finds beside itself and the
  // configuration that puts the workbench in server mode.
  const std::string folder = WinPath(dir.File("reader"));
  fs::create_directories(folder);
  const std::string host = folder + "\\ReaderHost.exe";
  ASSERT_TRUE(
      CopyFileW(win::Wide(WindowsPath(SEAL_READER_HOST)).c_str(), win::Wide(host).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(win::Wide(WindowsPath(SEAL_OUTSIDE_BIN) + "\\UnZip.dll").c_str(),
                        win::Wide(folder + "\\UnZip.dll").c_str(), FALSE));
  WriteFile(folder + "\\PdfSealExt.cfg",
            engine::EncryptConfig("[common]\r\nSoftVer=1\r\nServerTimeout=10\r\n",
                                  SEAL_CONFIG_PASSPHRASE, 1000));
  const std::string port = ReadFile(std::string(SEAL_SERVER_DIR) + "/port");
  const std::wstring url = L"http://127.0.0.1:" + win::Wide(port) + L"/zepweb/x";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSuiteKey, L"OnlineURL", REG_SZ, url.c_str(),
                            DWORD((url.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  const std::string working = WinPath(dir.File("working.pdf"));
  const std::string original =
      PdfFromObjects({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"});
  WriteFile(working, original);

  const RunResult run =
      seal::test::Run({host},
                      "set AppHandle $app\n"
                      "set ActiveFormHandle $form\n"
                      "call LoadPDF \"" +
                          working +
                          "\"\n"
                          "command \"<c id='26'><m>0;alice;S1;1;1;100;700</m></c>\"\n"
                          "release\n");
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kSuiteKey, L"OnlineURL");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("command=0"), std::string::npos) << run.out;
  const std::string sealed = ReadFile(working);
  EXPECT_EQ(sealed.substr(0, original.size()), original);
  EXPECT_NE(sealed.find("/adbe.pkcs7.detached"), std::string::npos);
  EXPECT_NE(
      ReadFile(std::string(SEAL_SERVER_DIR) + "/requests.log")
          .find("GET /zepweb/PFXSealServlet?sealcode=S1&loginname=alice&filename=&sealtype=1 "),
      std::string::npos);
}

}  // namespace
}  // namespace seal::test
