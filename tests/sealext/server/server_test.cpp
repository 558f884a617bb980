// The workbench against the seal-server double: login, seal choice, the certificate fetch, the
// seal signed with the server's PFX, the local seal file, the form board, commands 25 and 26 and
// the operation log the middleware stand-in writes. The double runs for the whole program (a
// fixture starts it); these tests fill its folder.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bmp_fixture.h"
#include "engine/packet_codec.h"
#include "imaging/bitmap.h"
#include "outside_setup.h"
#include "pdf_fixture.h"
#include "platform/file.h"
#include "server_folder.h"
#include "test_pki.h"
#include "test_util.h"
#include "thread_dialogs.h"
#include "winsupport/security.h"
#include "winsupport/win.h"
#include "workbench/frm_pdf.h"
#include "workbench/message_window.h"
#include "workbench/resource_ids.h"

namespace seal::workbench {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WinPath;
using test::WriteFile;

// The key under HKEY_CURRENT_USER whose OnlineURL value points the workbench at the server. The
// fixture writes the value and deletes it again in TearDown.
constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\VQT\\For Office V1.0";
// Must match alice's entry in the double's server.json; its punctuation exercises the login
// query's percent-encoding.
constexpr char kAlicePassword[] = "s3cret;&= +";

using test::FillServer;
using test::ServerFile;
using test::UnitPicture;

// The double writes its listening port into its folder; atoi gives 0 if that file holds no number.
int ServerPort() { return std::atoi(ReadFile(ServerFile("port")).c_str()); }
std::string ServerAddress(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(ServerPort()) + path;
}

// The requests the double logged since the last call.
class RequestLog {
 public:
  // Starts at the log's current end, so requests made before the object existed are never
  // reported.
  RequestLog() { Skip(); }
  void Skip() { m_seen = Text().size(); }
  // Returns only the text appended since the last Skip or Since and moves the mark to the end. If
  // the log has shrunk, min makes the result empty instead of letting substr throw.
  std::string Since() {
    const std::string text = Text();
    std::string news = text.substr(std::min(m_seen, text.size()));
    m_seen = text.size();
    return news;
  }

 private:
  // Any exception from reading counts as an empty log instead of failing the test.
  static std::string Text() {
    try {
      return ReadFile(ServerFile("requests.log"));
    } catch (...) {
      return {};
    }
  }
  // Byte length of the log already reported.
  size_t m_seen = 0;
};

// Answers the server dialogs from scripts and records what they showed.
class ScriptedUi : public test::RecordingUi {
 public:
  // Tries each scripted name and password pair in order through the workbench's attempt callback,
  // recording every step. The first Accepted step ends the dialog with success, and running out of
  // pairs acts as cancelling it.
  bool ShowLogin(const TLoginAttempt& attempt) override {
    ++loginsShown;
    for (const auto& [name, password] : logins) {
      const TLoginStep step = attempt(name, password);
      steps.push_back(step);
      if (step == TLoginStep::Accepted) return true;
    }
    return false;
  }
  // Records the names offered and returns the scripted index; -1 stands for a cancelled chooser,
  // which the tests expect to yield an empty seal code.
  int ChooseSealName(const std::vector<std::string>& names) override {
    chooserNames.push_back(names);
    return chooseIndex;
  }
  // Offers each scripted password to the check in order. It returns true on the first one accepted
  // and false, as if the dialog were closed, when none is.
  bool AskPfxPassword(const TPasswordCheck& check) override {
    for (const std::string& password : pfxPasswords)
      if (check(password)) return true;
    return false;
  }
  std::vector<std::pair<std::string, std::string>> logins;
  std::vector<TLoginStep> steps;
  int loginsShown = 0;
  std::vector<std::vector<std::string>> chooserNames;
  int chooseIndex = -1;
  std::vector<std::string> pfxPasswords;

  // Joins the text of every message shown, each followed by |, which is the shape of the expected
  // strings in these tests; the message style is ignored.
  std::string Messages() const {
    std::string all;
    for (const auto& [text, style] : messages) all += text + "|";
    return all;
  }
};

// A minimal one-page 595 x 842 point PDF. The sealing tests check that the sealed file still
// starts with these exact bytes, so the signature must be appended after them.
std::string OnePagePdf() {
  return test::PdfFromObjects({"<</Type/Catalog/Pages 2 0 R>>",
                               "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                               "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"});
}

class SealServer : public ::testing::Test {
 protected:
  // Order matters: the key and the server folder come first, the scripted UI is installed before
  // anything can show a dialog, and the request-log mark moves last so each test sees only its own
  // requests.
  void SetUp() override {
    test::Key();  // middleware registered, stand-ins on the DLL path
    FillServer();
    for (const char* name : {"temp", "windows", "host", "out"})
      fs::create_directory(dir.Path() / name);
    TWorkbenchFolders folders;
    folders.TempFolder = Folder("temp") + "\\";
    folders.WindowsFolder = Folder("windows");
    folders.HostFolder = Folder("host");
    form = std::make_unique<TfrmPDF>(folders);
    auto scripted = std::make_unique<ScriptedUi>();
    // Kept as a raw pointer for scripting. The form owns the object after SetUi, so the pointer is
    // valid exactly as long as form.
    ui = scripted.get();
    form->SetUi(std::move(scripted));
    // SoftVer 1 selects the server mode these tests exercise, and a two-second timeout keeps the
    // slow-server cases short.
    form->Config.SoftVer = 1;
    form->Config.ServerTimeout = 2;
    // Only the part up to the first path segment becomes the base, so the servlet name written
    // here does not matter.
    SetOnlineUrl(ServerAddress("/zepweb/IsUserValidServlet"));
    working = Folder("out") + "\\working.pdf";
    WriteFile(working, OnePagePdf());
    form->LoadPDF(working);
    form->SourceFileName = "working.pdf";
    // Loading must leave ErrorStatic at 0 before any server test runs.
    ASSERT_EQ(form->ErrorStatic, 0);
    log.Skip();
  }
  void TearDown() override {
    form.reset();
    // Removes the address so later tests and programs do not inherit this test's server.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kSuiteKey, L"OnlineURL");
  }

  // Writes OnlineURL as REG_SZ. The byte count includes the terminating wide null, so a
  // 30-character URL is stored as 62 bytes.
  static void SetOnlineUrl(const std::string& url) {
    const std::wstring value = win::Wide(url);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kSuiteKey, L"OnlineURL", REG_SZ, value.c_str(),
                              DWORD((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  std::string Folder(const std::string& name) const {
    // make_preferred turns the forward slashes of the path into backslashes, the form the
    // workbench's folder fields take.
    return fs::path(dir.File(name)).make_preferred().string();
  }
  // Builds the command XML and hands it to the form the way a WM_COPYDATA payload would arrive,
  // with cbData counting the trailing null. For example, id 25 with parameter 0;alice;2;30;40
  // gives a 37-character text and cbData 38.
  LRESULT Command(int id, const std::string& parameter) {
    const std::string text = "<c id=\"" + std::to_string(id) + "\"><m>" + parameter + "</m></c>";
    COPYDATASTRUCT data{0, DWORD(text.size() + 1), const_cast<char*>(text.c_str())};
    return form->HandleCommandMessage(&data);
  }
  // Scripts exactly one attempt, so a refusal ends the dialog as a cancel. Returns true only when
  // UserLogin returns 0.
  bool Login(const std::string& name, const std::string& password) {
    ui->logins = {{name, password}};
    return form->UserLogin() == 0;
  }

  test::TempDir dir;
  std::unique_ptr<TfrmPDF> form;
  ScriptedUi* ui = nullptr;
  std::string working;
  RequestLog log;
};

// The double's log shows *** in place of the password, carries the fixed client headers checked
// below, and has no Connection header. A second UserLogin reuses the stored login without a dialog
// or a request.
TEST_F(SealServer, LoginAcceptedOnceWithTheClientsHeaders) {
  // The double answers " 0 " with spaces around; the password's ";&= +" arrive encoded.
  ASSERT_TRUE(Login("alice", kAlicePassword));
  EXPECT_EQ(form->LoginName, "alice");
  EXPECT_EQ(form->LoginPassword, kAlicePassword);
  const std::string request = log.Since();
  EXPECT_NE(request.find("GET /zepweb/IsUserValidServlet?u=alice;*** HTTP/1.0"), std::string::npos)
      << request;
  EXPECT_NE(request.find("User-Agent: Mozilla/4.0 (compatible; ICS)"), std::string::npos);
  EXPECT_NE(request.find("Accept-Language: en, zh, cn"), std::string::npos);
  EXPECT_NE(request.find("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"),
            std::string::npos);
  EXPECT_EQ(request.find("Connection:"), std::string::npos);
  // A known login asks nothing.
  EXPECT_EQ(form->UserLogin(), 0);
  EXPECT_EQ(ui->loginsShown, 1);
  EXPECT_EQ(log.Since(), "");
}

// Each refused attempt moves the focus to the field to correct, with its own message: an empty
// name to the user field, an empty password to the password field, and a wrong password back to
// the user field. Once the script is exhausted, UserLogin returns -1 and no name is kept.
TEST_F(SealServer, LoginRefusalsKeepTheDialogUntilCancelled) {
  ui->logins = {{"", "x"}, {"alice", ""}, {"alice", "wrong"}};
  EXPECT_EQ(form->UserLogin(), -1);
  EXPECT_EQ(ui->steps, (std::vector<TLoginStep>{TLoginStep::FocusUser, TLoginStep::FocusPassword,
                                                TLoginStep::FocusUser}));
  EXPECT_EQ(ui->Messages(), win::Ansi(L"\r\n登录名不能为空，请输入登录名！|"
                                      L"\r\n密码不能为空，请输入密码！|"
                                      L"\r\n  此用户不存在或密码错误！  |"));
  EXPECT_EQ(form->LoginName, "");
}

// An unreachable server, a slow one, an error status, and a malformed reply each map to their own
// message; the one-second timeout makes the slow case fail quickly.
TEST_F(SealServer, LoginFailuresOfTheServer) {
  struct Case {
    std::string onlineUrl;
    std::wstring message;
  };
  const Case cases[] = {
      // Nothing listens on port 1.
      {"http://127.0.0.1:1/zepweb/", L"\r\n  由于无法连接到签章服务端，登录失败！  |"},
      {ServerAddress("/slow/x"), L"\r\n  由于无法连接到签章服务端，登录失败！  |"},
      {ServerAddress("/status/x"), L"\r\n由于无法从签章服务端获取用户信息，无法登录！|"},
      {ServerAddress("/malformed/x"),
       L"\r\n发生意外错误。错误信息如下：\r\nInvalid XML: Start-end tags mismatch|"},
  };
  form->Config.ServerTimeout = 1;
  for (const Case& c : cases) {
    SetOnlineUrl(c.onlineUrl);
    ui->messages.clear();
    EXPECT_FALSE(Login("alice", kAlicePassword)) << c.onlineUrl;
    EXPECT_EQ(ui->Messages(), win::Ansi(c.message)) << c.onlineUrl;
    EXPECT_EQ(form->LoginName, "");
  }
}

TEST_F(SealServer, HttpsChecksTheServersCertificate) {
  // The double's HTTPS certificate is self-signed: no request may reach it.
  const std::string tlsPort = ReadFile(ServerFile("tls-port"));
  SetOnlineUrl("https://127.0.0.1:" + tlsPort + "/zepweb/IsUserValidServlet");
  EXPECT_FALSE(Login("alice", kAlicePassword));
  EXPECT_EQ(ui->Messages(), win::Ansi(L"\r\n  由于无法连接到签章服务端，登录失败！  |"));
  // An empty log since the mark shows the connection failed before any request line was sent.
  EXPECT_EQ(log.Since(), "");
}

// A base deeper than one segment is cut back to /zepweb/, and a redirect from /redirect/ is
// followed to the /zepweb/ servlet. ForgetLogin in between makes the second login ask the server
// again.
TEST_F(SealServer, DeeperPathsAndRedirectionsReachTheSameServlets) {
  SetOnlineUrl(ServerAddress("/zepweb/a/b"));
  ASSERT_TRUE(Login("alice", kAlicePassword));
  EXPECT_NE(log.Since().find("GET /zepweb/IsUserValidServlet?"), std::string::npos);
  form->ForgetLogin();
  SetOnlineUrl(ServerAddress("/redirect/IsUserValidServlet"));
  ASSERT_TRUE(Login("alice", kAlicePassword));
  const std::string requests = log.Since();
  EXPECT_NE(requests.find("GET /redirect/IsUserValidServlet?"), std::string::npos);
  EXPECT_NE(requests.find("GET /zepweb/IsUserValidServlet?"), std::string::npos);
}

// With a single seal of the type, its code comes back without showing the chooser. With several,
// the scripted index picks by position in the listed order, and -1 yields an empty code.
TEST_F(SealServer, OneSealWithoutChooserSeveralWithIt) {
  form->LoginName = "bob";
  EXPECT_EQ(form->ChooseSealCode(1), "B1");
  EXPECT_TRUE(ui->chooserNames.empty());

  form->LoginName = "alice";
  ui->chooseIndex = 1;
  EXPECT_EQ(form->ChooseSealCode(1), "S2");
  ASSERT_EQ(ui->chooserNames.size(), 1u);
  EXPECT_EQ(ui->chooserNames[0],
            (std::vector<std::string>{win::Ansi(L"单位公章"), win::Ansi(L"合同专用章")}));
  ui->chooseIndex = -1;
  EXPECT_EQ(form->ChooseSealCode(1), "");
  EXPECT_NE(log.Since().find("GET /zepweb/SealInfoServlet?loginname=alice&sealType=1 "),
            std::string::npos);

  // Comments and annotations need no list.
  EXPECT_EQ(form->ChooseSealCode(7), "Postil");
  // Types 7 and 5 both return the fixed code Postil without contacting the server, which the empty
  // log confirms.
  EXPECT_EQ(form->ChooseSealCode(5), "Postil");
  EXPECT_EQ(log.Since(), "");
}

// Each failing path of the double selects its own message; the last case, with nothing listening
// on port 1, shows the connection message.
TEST_F(SealServer, SealListFailures) {
  struct Case {
    std::string path;
    std::wstring message;
  };
  const Case cases[] = {
      {"/status/", L"\r\n由于无法从签章服务端获取电子印章，无法进行电子签章！|"},
      {"/malformed/",
       L"\r\n加载电子印章列表错误！\r\n错误信息：Invalid XML: Start-end tags mismatch|"},
      {"/noname/", L"\r\n电子签章服务端找不到您的电子印章，请联系管理员！|"},
  };
  form->LoginName = "alice";
  for (const Case& c : cases) {
    SetOnlineUrl(ServerAddress(c.path));
    ui->messages.clear();
    EXPECT_EQ(form->ChooseSealCode(1), "") << c.path;
    EXPECT_EQ(ui->Messages(), win::Ansi(c.message)) << c.path;
  }
  SetOnlineUrl("http://127.0.0.1:1/zepweb/");
  ui->messages.clear();
  EXPECT_EQ(form->ChooseSealCode(1), "");
  EXPECT_EQ(ui->Messages(), win::Ansi(L"\r\n由于无法连接到电子签章服务端，电子签章失败！|"));
}

// Index 0 picks alice's first type-1 seal, S1. Its picture and password come from the double, and
// the PFX bytes land in a file whose access list is checked below.
TEST_F(SealServer, CertificateFetchWritesPictureAndOwnerOnlyPfx) {
  form->LoginName = "alice";
  ui->chooseIndex = 0;
  ASSERT_TRUE(form->ChooseServerSeal(1)) << ui->Messages();
  EXPECT_EQ(form->ServerSealCode, "S1");
  EXPECT_NE(log.Since().find(
                "GET /zepweb/PFXSealServlet?sealcode=S1&loginname=alice&filename=&sealtype=1 "),
            std::string::npos);
  // Unpacked by UnZip.dll from the double's zlib stream.
  EXPECT_EQ(ReadFile(form->SealImage), UnitPicture());
  EXPECT_EQ(form->CertificatePassword, "pfx-one");
  const std::string pfx = form->CertificateFile;
  ASSERT_TRUE(fs::exists(pfx));
  EXPECT_EQ(ReadFile(pfx), ReadFile(ServerFile("one.pfx")));
  // The PFX file's access list names its owner alone. Wine keeps no access list it is given
  // where the file system has no extended attributes and reports the owner and SYSTEM instead;
  // nobody else may appear either way.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(win::Wide(pfx).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  const win::CurrentUser user;
  bool owner = false;
  // Every ACE must name the current user or SYSTEM, and at least one must name the user.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    owner = owner || EqualSid(sid, user.Sid());
    EXPECT_TRUE(EqualSid(sid, user.Sid()) || IsWellKnownSid(sid, WinLocalSystemSid)) << i;
  }
  EXPECT_TRUE(owner);
  // The descriptor owns the DACL memory returned above and is released with LocalFree, as
  // GetNamedSecurityInfoW requires.
  LocalFree(descriptor);

  // Forgetting deletes the PFX file and clears both its path and its password.
  form->ForgetServerCertificate();
  EXPECT_FALSE(fs::exists(pfx));
  EXPECT_EQ(form->CertificateFile, "");
  EXPECT_EQ(form->CertificatePassword, "");
}

// Type 7 asks PFXSealServlet with the action only; no seal list is requested.
TEST_F(SealServer, TextCommentSealAsksWithTheActionOnly) {
  form->LoginName = "alice";
  ASSERT_TRUE(form->ChooseServerSeal(7));
  EXPECT_EQ(log.Since().find("SealInfoServlet"), std::string::npos);
  EXPECT_EQ(form->ServerSealCode, "Postil");
}

// Three bad replies in turn. Undecodable Base64 returns nonzero with the parse message, while a
// PFX that does not open and an error status each return 1 with their own message. The working
// file stays byte-for-byte the same and Busy ends cleared.
TEST_F(SealServer, BadCertificatesLeaveTheWorkingFileAsItWas) {
  const std::string before = ReadFile(working);
  form->LoginName = "alice";
  // Base64 with foreign bytes fails the fetch; a PFX that does not open fails the signing.
  SetOnlineUrl(ServerAddress("/badbase64/"));
  EXPECT_NE(Command(26, "0;alice;S1;1;1;100;700"), 0);
  EXPECT_EQ(ui->Messages(), win::Ansi(L"\r\n解析软证书失败！\r\n错误信息：Invalid Base64 data|"));
  SetOnlineUrl(ServerAddress("/badpfx/"));
  ui->messages.clear();
  EXPECT_EQ(Command(26, "0;alice;S1;1;1;100;700"), 1);
  EXPECT_EQ(ui->Messages(), win::Ansi(L"无法获取数字证书，电子签章失败。|"));
  SetOnlineUrl(ServerAddress("/status/"));
  ui->messages.clear();
  EXPECT_EQ(Command(26, "0;alice;S1;1;1;100;700"), 1);
  EXPECT_EQ(ui->Messages(), win::Ansi(L"\r\n无法从签章服务端获取软证书！|"));
  EXPECT_EQ(ReadFile(working), before);
  EXPECT_FALSE(form->Busy);
}

// The login named in the command replaces the preset one. After sealing, the login, password,
// certificate file, and picture are all gone, exactly one seal is counted, and the original bytes
// remain as the file's prefix.
TEST_F(SealServer, CommandSealsWithTheServersPfxAndForgetsEverything) {
  form->LoginName = "someone else";
  form->LoginPassword = "old";
  EXPECT_EQ(Command(26, "0;alice;S1;1;1;100;700"), 0) << ui->Messages();
  const std::string sealed = ReadFile(working);
  EXPECT_NE(sealed.find("/adbe.pkcs7.detached"), std::string::npos);
  EXPECT_EQ(sealed.substr(0, OnePagePdf().size()), OnePagePdf());
  EXPECT_EQ(form->SealsAdded, 1);
  EXPECT_FALSE(form->Busy);
  EXPECT_EQ(form->LoginName, "");
  EXPECT_EQ(form->LoginPassword, "");
  EXPECT_EQ(form->CertificateFile, "");
  EXPECT_FALSE(fs::exists(form->SealImage));
  // The picture and the PFX lived in the page folder only while the seal was made.
  EXPECT_TRUE(fs::is_empty(form->PagePath));
}

// Command 25 stores the login, page, and position and sets CommandTimerTag to 25 for the timer to
// start sealing. On a read-only form it still returns 0 but changes neither the login nor the tag.
TEST_F(SealServer, Command25PreparesAndLeavesTheStartToTheTimer) {
  EXPECT_EQ(Command(25, "0;alice;2;30;40"), 0);
  EXPECT_EQ(form->LoginName, "alice");
  EXPECT_EQ(form->SealPageNo, 2);
  EXPECT_EQ(form->SealX, 30);
  EXPECT_EQ(form->SealY, 40);
  EXPECT_EQ(form->CommandTimerTag, 25);
  form->ReadOnly = true;
  form->CommandTimerTag = 0;
  EXPECT_EQ(Command(25, "0;bob;3;1;1"), 0);
  EXPECT_EQ(form->LoginName, "alice");
  EXPECT_EQ(form->CommandTimerTag, 0);
}

// SoftVer 3 reads seals from PDFSign.key in the host folder instead of asking the server, which
// the empty request log confirms. Only K1 reaches the chooser, and the refused first password
// produces exactly one box before the second opens the PFX.
TEST_F(SealServer, SealFileChooserAndPasswordDialog) {
  form->Config.SoftVer = 3;
  const std::string host = Folder("host") + "\\PDFSign.key";
  const auto pfx = [](const char* name) {
    // The PFX is stored in the key file in the engine's stream encoding, the same as the picture.
    return engine::EncodeStream(ReadFile(ServerFile(name)));
  };
  WriteFile(host,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SealKeys>"
            "<SealKey SealCode=\"K1\" SealName=\"" +
                win::Utf8(L"本地公章") + "\" SealType=\"1\"><Image>" +
                engine::EncodeStream(UnitPicture()) + "</Image><PFX>" + pfx("one.pfx") +
                "</PFX></SealKey>"
                "<SealKey SealCode=\"K2\" SealName=\"Mine\" SealType=\"2\"><Image/><PFX/>"
                "</SealKey></SealKeys>");
  // The chooser comes even for one seal; the first password is refused with its box.
  ui->chooseIndex = 0;
  ui->pfxPasswords = {"wrong", "pfx-one"};
  EXPECT_EQ(Command(26, "0;alice;;1;1;100;700"), 0) << ui->Messages();
  ASSERT_EQ(ui->chooserNames.size(), 1u);
  EXPECT_EQ(ui->chooserNames[0], std::vector<std::string>{win::Ansi(L"本地公章")});
  ASSERT_EQ(ui->boxes.size(), 1u);
  EXPECT_EQ(ui->boxes[0].second, win::Ansi(L"密码错误！"));
  EXPECT_NE(ReadFile(working).find("/adbe.pkcs7.detached"), std::string::npos);
  EXPECT_EQ(log.Since(), "");

  // A closed password dialog ends it; a file that is no XML has no seals.
  ui->pfxPasswords = {};
  EXPECT_FALSE(form->ChooseServerSeal(1));
  EXPECT_EQ(form->CertificateFile, "");
  WriteFile(host, "PFX but no XML");
  ui->messages.clear();
  EXPECT_FALSE(form->ChooseServerSeal(1));
  // A key file that does not parse as XML counts as having no seals and shows its own message.
  EXPECT_EQ(ui->Messages(), win::Ansi(L"没有可用的软印章文件,无法进行电子签章！|"));
}

TEST_F(SealServer, FormBoardIsDrawnBlackOnWhite) {
  // Asks PDFInfoServlet with an empty formId and renders the reply as an 800 x 600 monochrome BMP
  // at AnnotImage.
  form->FetchFormInformation();
  EXPECT_NE(log.Since().find("GET /zepweb/PDFInfoServlet?formId= "), std::string::npos);
  const imaging::Bitmap board = imaging::ReadBmp(ReadFile(form->AnnotImage));
  ASSERT_EQ(board.Width(), 800);
  ASSERT_EQ(board.Height(), 600);
  const std::string bytes = ReadFile(form->AnnotImage);
  // One bit per pixel; rows of 100 bytes from the bottom up, 0 bits are black.
  ASSERT_EQ(bytes[28], 1);
  const size_t bits = *reinterpret_cast<const uint32_t*>(bytes.data() + 10);
  const auto black = [&](int x, int y) {
    // Rows are stored bottom-up, so row y from the top is row 599 - y, and bit 7 is the leftmost
    // of a byte's eight pixels. For example, x = 10 is byte 1, mask 0x20.
    const unsigned char row = bytes[bits + size_t(599 - y) * 100 + size_t(x / 8)];
    return (row & (0x80 >> (x % 8))) == 0;
  };
  int inText = 0, inMargin = 0;
  // The first ten rows and columns are a margin that must stay white, and more than 500 black
  // pixels elsewhere show that text was drawn.
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) (x < 10 || y < 10 ? inMargin : inText) += black(x, y);
  EXPECT_GT(inText, 500);
  EXPECT_EQ(inMargin, 0);
  // The first line stands at the top, nothing near the bottom.
  int bottom = 0;
  // Rows 400 to 599 are the lower third of the board, which must hold no black pixel.
  for (int y = 400; y < 600; ++y)
    for (int x = 0; x < 800; ++x) bottom += black(x, y);
  EXPECT_EQ(bottom, 0);
}

// The operation log's lines the middleware stand-in wrote since the test began.
std::vector<std::string> LogLines(size_t skip) {
  std::string text;
  try {
    // A missing log reads as empty.
    text = ReadFile(test::Key().keyFolder + "\\operations.log");
  } catch (...) {
  }
  // Drops the first skip bytes; min keeps substr from throwing when the log is shorter than skip.
  std::vector<std::string> lines = test::OutputLines(text.substr(std::min(skip, text.size())));
  return lines;
}

void PumpFor(DWORD ms) {
  // Dispatches this thread's messages for ms milliseconds so the workbench's timers fire. The
  // signed difference keeps the loop correct across a GetTickCount wraparound.
  const DWORD end = GetTickCount() + ms;
  MSG message;
  while (int(end - GetTickCount()) > 0) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
}

// Records are written from timers. With a document id and name set, type 7 writes a failure record
// for the text comment and type 5 with handwriting writes none. After both are cleared, the type 6
// record uses the working file's name with a generated id.
TEST_F(SealServer, LogRecordsNameTheOutcome) {
  size_t skip = 0;
  try {
    skip = ReadFile(test::Key().keyFolder + "\\operations.log").size();
  } catch (...) {
  }
  form->Config.SoftVer = 0;
  ASSERT_EQ(Command(53, "DOC-7"), 0);
  ASSERT_EQ(Command(54, "contract.pdf"), 0);
  form->SealType = 1;
  // The second argument becomes the record's outcome, FALSE here and TRUE for type 6 below.
  form->StartLogTimer(7, false);
  PumpFor(400);
  form->StartLogTimer(5, true);  // handwriting: no record
  PumpFor(300);
  form->LogDocumentId.clear();
  form->LogDocumentName.clear();
  form->StartLogTimer(6, true);
  PumpFor(300);
  const std::vector<std::string> lines = LogLines(skip);
  ASSERT_EQ(lines.size(), 2u);
  // The stand-in writes UTF-8: time, then the seven arguments, tab-separated.
  EXPECT_NE(lines[0].find("\tcontract.pdf;DOC-7\t" + win::Utf8(L"签章") + "\tFALSE\t" +
                          win::Utf8(L"失败\t文字批注\t7\tVqtTextComment")),
            std::string::npos)
      << lines[0];
  const size_t at = lines[1].find("\tworking.pdf;");
  ASSERT_NE(at, std::string::npos) << lines[1];
  // yyyymmddhhmmss and six different digits.
  const std::string id = lines[1].substr(at + 13, 20);
  EXPECT_EQ(std::count_if(id.begin(), id.end(), ::isdigit), 20) << id;
  std::string digits = id.substr(14);
  std::sort(digits.begin(), digits.end());
  // After sorting, unique leaves the end unchanged only if no digit repeats.
  EXPECT_EQ(std::unique(digits.begin(), digits.end()), digits.end()) << id;
  EXPECT_NE(lines[1].find("\tTRUE\t" + win::Utf8(L"成功\t全文批注\t6\tVqtPostil")),
            std::string::npos);
}

// The real login dialog: Enter in the name moves to the password, Enter there logs in.
TEST_F(SealServer, LoginDialogEnterKeys) {
  // Installs the real Win32 UI with no owner window so the login dialog actually appears.
  // AnswerDialog drives that dialog from another thread, and found must be set for the test to
  // pass.
  form->SetUi(std::make_unique<TWin32Ui>([] { return HWND(nullptr); }));
  bool found = false;
  std::thread answer = test::AnswerDialog(
      L"用户登录",
      [](HWND dialog) {
        SetDlgItemTextW(dialog, IDC_LOGIN_USER, L"alice");
        SetDlgItemTextW(dialog, IDC_LOGIN_PASSWORD, win::Wide(kAlicePassword).c_str());
        HWND user = GetDlgItem(dialog, IDC_LOGIN_USER);
        // WM_NEXTDLGCTL with TRUE in lParam moves the focus to the given control, here the user
        // field, before Enter is posted to it.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(user), TRUE);
        PostMessageW(user, WM_KEYDOWN, VK_RETURN, 0);
        // The dialog is still there, the password field has the focus.
        Sleep(300);
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
        EXPECT_EQ(info.hwndFocus, GetDlgItem(dialog, IDC_LOGIN_PASSWORD));
        EXPECT_TRUE(IsWindow(dialog));
        PostMessageW(GetDlgItem(dialog, IDC_LOGIN_PASSWORD), WM_KEYDOWN, VK_RETURN, 0);
      },
      found);
  // UserLogin runs the dialog's modal loop on this thread while the answering thread fills the
  // fields and presses Enter.
  const std::optional<int32_t> result = form->UserLogin();
  answer.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(form->LoginName, "alice");
}

// Leaves a seal made with the server's PFX where the Linux side judges it.
class ServerJudged : public SealServer {};

TEST_F(ServerJudged, SealForPdfsig) {
  const char* output = std::getenv("SEAL_SERVER_JUDGED_OUTPUT");
  // Skipped unless the variable names an output file; then a seal made with S2 is copied there to
  // be checked on the Linux side.
  if (!output) GTEST_SKIP() << "SEAL_SERVER_JUDGED_OUTPUT not set";
  ASSERT_EQ(Command(26, "0;alice;S2;1;1;100;700"), 0) << ui->Messages();
  ASSERT_TRUE(CopyFileW(win::Wide(working).c_str(), win::Wide(output).c_str(), FALSE));
}

}  // namespace
}  // namespace seal::workbench
