// The workbench's binding to the seal middleware, against VqtMiddle.dll over a software key.
#include "workbench/middleware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "bmp_fixture.h"
#include "outside_setup.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"

namespace seal::test {
namespace {

using workbench::TSealMiddleware;

// The text Connect reports when the middleware cannot be used. It is converted with win::Ansi so
// it compares equal to the narrow text RecordingUi records.
const std::string kUnusable = win::Ansi(
    L"\r\n盖章、验证模块（VqtMiddle.dll）无法正常使用，请检查本软件以及签章客户端是否为完整安装。"
    L"\r\n在该问题未解决之前PDF文件中的电子印章功能将无法使用！");

// Every test of this fixture starts connected to the middleware from the key's bin folder. The
// ASSERT in SetUp stops a test whose connection failed.
class MiddlewareTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(middleware.Connect(ui, Key().binFolder)); }

  // Chooses in the seal chooser: the row at index, or cancel when index is negative.
  bool Choose(int index) {
    // AnswerDialog reports through this flag whether the dialog with that title appeared. It is
    // read only after the join.
    bool found = false;
    // The answering thread is started before ChooseSeal, because ChooseSeal does not return until
    // the modal chooser is closed.
    std::thread answer = AnswerDialog(
        L"选择电子印章",
        [index](HWND dialog) {
          if (index < 0) {
            SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
            return;
          }
          // Selects the row in the list control with id 101, then presses OK.
          SendDlgItemMessageW(dialog, 101, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
          SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        },
        found);
    const bool chosen = middleware.ChooseSeal();
    answer.join();
    EXPECT_TRUE(found);
    return chosen;
  }

  RecordingUi ui;
  TSealMiddleware middleware;
};

TEST_F(MiddlewareTest, ChoosesAndDescribesTheKeysSeals) {
  EXPECT_TRUE(middleware.IsKeyReady());
  EXPECT_TRUE(middleware.OpenKey());

  // On this key, kind 1 holds seal U001 and kind 2 holds P001. SelectSealByCode searches only the
  // current kind.
  middleware.SetSealKind(1);
  ASSERT_TRUE(middleware.SelectSealByCode("U001"));
  // The image text is the hex form of the key's picture bytes.
  EXPECT_EQ(middleware.GetSealImageText(), HexText(Key().unitPicture));
  EXPECT_EQ(middleware.GetSealName(), "Unit Seal");
  EXPECT_EQ(middleware.GetSealCode(), "U001");
  // Seal types keep to their own seals.
  EXPECT_FALSE(middleware.SelectSealByCode("P001"));

  middleware.SetSealKind(2);
  ASSERT_TRUE(Choose(0));
  EXPECT_EQ(middleware.GetSealCode(), "P001");
  EXPECT_EQ(middleware.GetSealImageText(), HexText(Key().personalPicture));
  // Cancelling the chooser makes ChooseSeal return false.
  EXPECT_FALSE(Choose(-1));

  EXPECT_TRUE(
      std::regex_match(middleware.GetSignTime(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // A successful run shows no message to the user.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MiddlewareTest, AuthorizesOnlyCertificatesOfTheKey) {
  TempDir dir;
  struct Case {
    int identity;
    bool pem;
    bool allowed;
  };
  // Identities 0 and 1 are the key's own, given once as DER and once as PEM. Identity 2 must be
  // refused. The same file path is rewritten and all properties are set again in each round.
  for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{2, false, false}}) {
    const std::string der = TestSigner(c.identity).certificateDer;
    const std::string file = WinPath(dir.File("signer.cer"));
    WriteFile(file, c.pem ? Pem("CERTIFICATE", der) : der);
    middleware.SetProperty("PublicKeyFile", file);
    middleware.SetProperty("SealCertID", "vqt");
    middleware.SetProperty("PDFFile", "document.pdf");
    middleware.SetProperty("sealname", "vqt");
    middleware.SetSealKind(1);
    EXPECT_EQ(middleware.Authorize(), c.allowed) << "identity " << c.identity;
  }
  // A certificate file that does not exist gives false, not an exception.
  middleware.SetProperty("PublicKeyFile", WinPath(dir.File("missing.cer")));
  EXPECT_FALSE(middleware.Authorize());
}

TEST_F(MiddlewareTest, WritesOneLogLinePerRecord) {
  const std::string log = Key().keyFolder + "\\operations.log";
  // Only what this call appends is checked, measured from the old size, so the test works whether
  // or not the log already exists.
  const size_t before = std::filesystem::exists(log) ? ReadFile(log).size() : 0;
  middleware.WriteLog("doc.pdf;20261215101010123456", "sign\tnow", "TRUE", "ok", "Unit Seal", 1,
                      "U001");
  const std::string added = ReadFile(log).substr(before);
  ASSERT_FALSE(added.empty());
  // Exactly one line break, at the very end.
  EXPECT_EQ(added.find('\n'), added.size() - 1);
  // Each record is one line: a timestamp, then the fields joined by tabs, ending in CRLF. A tab
  // inside a field is written as a space, so "sign\tnow" becomes "sign now", and the number 1 is
  // written as "1".
  EXPECT_TRUE(std::regex_match(added, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t"
                                                 "doc.pdf;20261215101010123456\tsign now\tTRUE\t"
                                                 "ok\tUnit Seal\t1\tU001\r\n")))
      << added;
}

TEST_F(MiddlewareTest, FailureResultsRaiseWithTheMiddlewaresText) {
  // With no seal chosen the middleware call fails. The failing HRESULT surfaces as a WinError
  // whose text is the member name followed by the middleware's own message.
  middleware.SetSealKind(1);  // forgets the chosen seal
  try {
    middleware.GetSealImageText();
    FAIL() << "nothing thrown";
  } catch (const win::WinError& e) {
    EXPECT_STREQ(e.what(), "ISign.GetSealImageText: No seal has been chosen");
    EXPECT_EQ(e.Result(), E_FAIL);
  }
  // An unknown property name also raises.
  EXPECT_THROW(middleware.SetProperty("NoSuchProperty", "x"), win::WinError);
}

// Script callers reach the same members by name, with automation types.
TEST_F(MiddlewareTest, LateBoundCallsSeeAutomationTypes) {
  win::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(CoCreateInstance(CLSID_Sign, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(dispatch.GetAddressOf())),
            S_OK);
  struct Case {
    const wchar_t* name;
    VARTYPE type;
  };
  // Each member is called by name with no arguments, and the VARIANT type of its result is
  // checked.
  for (const Case& c : {Case{L"IsKeyReady", VT_BOOL}, Case{L"GetSignTime", VT_BSTR},
                        Case{L"GetSealCount", VT_I4}}) {
    // GetIDsOfNames takes a non-const name array, so the literal is cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    DISPPARAMS none{};
    VARIANT result;
    // VariantInit must come before Invoke writes the result. VariantClear then frees any BSTR it
    // holds.
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, c.type) << win::Ansi(c.name);
    VariantClear(&result);
  }
}

// Without Connect, every member checked here throws instead of calling the server.
TEST(MiddlewareConnect, MembersNeedAConnection) {
  TSealMiddleware middleware;
  try {
    middleware.IsKeyReady();
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The seal middleware is not connected");
  }
}

TEST(MiddlewareConnect, RegistersFromTheHostFolderWhenTheClassIsMissing) {
  const SoftKey& key = Key();
  // RegisterMiddleware(false) unregisters. The loop checks that the class id, prog id and type
  // library keys are all gone.
  RegisterMiddleware(false);
  // Unregistering leaves none of the server's entries behind.
  for (const wchar_t* entry : {L"CLSID\\{97C5DCBB-D9D9-4EBF-A68A-61F95DDECACB}", L"VqtMiddle.Sign",
                               L"TypeLib\\{6C1F0D55-2B7E-4E8A-9C41-3F5A7D2E9B10}"}) {
    win::UniqueKey found;
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, entry, 0, KEY_READ, found.Put()), ERROR_SUCCESS)
        << win::Ansi(entry);
  }
  RecordingUi ui;
  {
    TSealMiddleware middleware;
    // Connect finds the class missing and registers the server from the host folder.
    ASSERT_TRUE(middleware.Connect(ui, key.binFolder));
    EXPECT_TRUE(middleware.IsKeyReady());
    EXPECT_TRUE(ui.messages.empty());
  }
  // Registered again for everyone after.
  win::ComPtr<ISign> sign;
  EXPECT_EQ(CoCreateInstance(CLSID_Sign, nullptr, CLSCTX_INPROC_SERVER, IID_ISign,
                             reinterpret_cast<void**>(sign.GetAddressOf())),
            S_OK);
}

TEST(MiddlewareConnect, UnusableMiddlewareIsReportedNotConnected) {
  const SoftKey& key = Key();
  TempDir empty;
  struct Case {
    const char* what;
    std::string hostFolder;
  };
  // With the class unregistered, both cases must fail to connect. They are an empty folder and a
  // folder whose registration fails. Each shows exactly one information message and leaves the
  // object unconnected.
  RegisterMiddleware(false);
  for (const Case& c : {Case{"missing", WinPath(empty.Path().string())},
                        Case{"failing registration", WinPath(SEAL_FAILING_MIDDLEWARE_DIR)}}) {
    RecordingUi ui;
    TSealMiddleware middleware;
    EXPECT_FALSE(middleware.Connect(ui, c.hostFolder)) << c.what;
    EXPECT_FALSE(middleware.Connected());
    ASSERT_EQ(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0].first, kUnusable);
    EXPECT_EQ(ui.messages[0].second, workbench::msInformation);
  }
  // Once registered, Connect succeeds even from the empty folder, because the host folder is
  // needed only when the class is missing.
  RegisterMiddleware(true);
  RecordingUi ui;
  TSealMiddleware middleware;
  EXPECT_TRUE(middleware.Connect(ui, WinPath(empty.Path().string())));
  (void)key;
}

}  // namespace
}  // namespace seal::test
