// The command channel driven the way the reader and a web-page integration drive it: one
// reader host, SealSend as the second process for every command message, the middleware
// stand-in over a seal key of its own and the seal-server double for the transfers. After each
// step the message result, the host commands and the replies the reader received are checked;
// the final file is left for the judge on the Linux side when SEAL_SCENARIO_OUT names a folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "bmp_fixture.h"
#include "desktop_child.h"
#include "engine/packet_codec.h"
#include "my_store_key.h"
#include "pdf_fixture.h"
#include "sealing_fixture.h"
#include "test_pki.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/resource_ids.h"

namespace seal::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

void Copy(const std::string& from, const std::string& to) {
  ASSERT_TRUE(CopyFileW(win::Wide(from).c_str(), win::Wide(to).c_str(), FALSE))
      << from << ": " << GetLastError();
}

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The user at the reader's desktop: takes the first seal the key's chooser offers, and reads and
// closes every other dialog, which the scenario does not expect to see.
class User {
 public:
  User(HDESK desktop, DWORD readerThread)
      : m_thread([this, desktop, readerThread] {
          // Windows of another desktop are listed only from a thread on that desktop.
          SetThreadDesktop(desktop);
          while (!m_stop) {
            // A handle may come back for a later dialog.
            std::erase_if(m_answered, [](HWND window) { return !IsWindow(window); });
            EnumThreadWindows(readerThread, &Answer, reinterpret_cast<LPARAM>(this));
            Sleep(10);
          }
        }) {}
  ~User() {
    m_stop = true;
    m_thread.join();
  }
  int Choices() {
    std::lock_guard lock(m_mutex);
    return m_choices;
  }
  Strings Shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }

 private:
  // A named stdcall function: a lambda does not convert to one on x86.
  static BOOL CALLBACK Answer(HWND window, LPARAM data) {
    auto& user = *reinterpret_cast<User*>(data);
    wchar_t kind[32];
    GetClassNameW(window, kind, 32);
    if (std::wcscmp(kind, L"#32770") != 0 || user.m_answered.count(window)) return TRUE;
    wchar_t title[256];
    const std::wstring caption(title, size_t(std::max(0, GetWindowTextW(window, title, 256))));
    std::lock_guard lock(user.m_mutex);
    if (caption == L"选择电子印章") {
      ++user.m_choices;
    } else {
      // Visible or not: under Wine on a desktop of its own a dialog may stay hidden.
      wchar_t text[4096];
      const UINT n = GetDlgItemTextW(window, IDC_MESSAGE_TEXT, text, 4096);
      user.m_shown.push_back(win::Utf8(caption) + "|" + win::Utf8(std::wstring(text, n)));
    }
    user.m_answered.insert(window);
    // Queued behind the dialog's initialisation: its first seal is selected by then.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    return TRUE;
  }

  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::set<HWND> m_answered;
  int m_choices = 0;
  Strings m_shown;
  std::thread m_thread;
};

struct Sent {
  int exitCode = -1;
  Strings out;  // "result: N" and the replies SealSend received
  std::string err;
};

class CommandScenario : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RunWithoutPipes({"regsvr32", "/s", WindowsPath(SEAL_PDFSEALEXT)}), 0);
    ASSERT_EQ(RunWithoutPipes({"regsvr32", "/s", OutsideBin() + "\\VqtMiddle.dll"}), 0);
  }

  void SetUp() override {
    ASSERT_TRUE(m_desktop.Get()) << "CreateDesktop failed: " << GetLastError();
    // The seal key: a unit seal and a personal signature whose private key is in the "My" store
    // under a container of its own, so no certificate an earlier run left there matches.
    WriteTestPkcs12(m_dir.File("seal.p12"), "test-password", 20);
    m_storeKey = std::make_unique<MyStoreKey>(ReadFile(m_dir.File("seal.p12")), "test-password",
                                              kTestProvider);
    ASSERT_EQ(MyStoreKey::CountInStore(), 1);
    const std::string key = FullPath(m_dir.File("key"));
    AddSoftSeal(key, 1, "U001", 1, SolidBmp(60, 40, 96, {220, 0, 0}), m_storeKey->CertificateDer());
    AddSoftSeal(key, 2, "P001", 2, SolidBmp(50, 25, 150, {0, 0, 200}),
                m_storeKey->CertificateDer());
    UseSoftKey(key, kTestProvider);

    // The reader's folder: the host program and the outside DLLs the workbench loads by name.
    const std::string reader = FullPath(m_dir.File("reader"));
    fs::create_directories(reader);
    Copy(WindowsPath(SEAL_READER_HOST), reader + "\\ReaderHost.exe");
    Copy(OutsideBin() + "\\VqtPdfPublic.dll", reader + "\\VqtPdfPublic.dll");
    Copy(WindowsPath(SEAL_QRENCODE), reader + "\\QREncode.dll");

    m_server = std::string(SEAL_SERVER_DIR);
    m_base = "http://127.0.0.1:" + ReadFile(m_server + "/port") + "/documents/";
    fs::create_directories(m_server + "/documents");
    m_document = PdfFromObjects({"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"});
    WriteFile(m_server + "/documents/contract.pdf", m_document);
    fs::remove(m_server + "/uploads/contract-sealed.pdf");

    m_host = std::make_unique<Child>(Strings{reader + "\\ReaderHost.exe"}, m_desktop.Name());
    m_host->Write("set AppHandle $app");
    m_host->Write("set ActiveFormHandle $form");
    m_host->Write("get SignWinHandle");
    const std::string line = m_host->WaitForLine("SignWinHandle=");
    ASSERT_FALSE(line.empty()) << "the reader host did not start";
    m_workbench = line.substr(line.find('=') + 1);
    const DWORD thread =
        GetWindowThreadProcessId(static_cast<HWND>(LongToHandle(std::stol(m_workbench))), nullptr);
    ASSERT_NE(thread, 0u);
    m_user = std::make_unique<User>(m_desktop.Get(), thread);
    // Naming its form made the workbench send its own handle there.
    EXPECT_EQ(Record(), Strings{"reply <r id=\"1\"><m>" + m_workbench + "</m></r>"});
  }

  void TearDown() override {
    if (m_user) {
      EXPECT_EQ(m_user->Shown(), Strings{});
    }
    m_user.reset();
    if (m_host) {
      const RunResult run = m_host->Finish();
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    m_storeKey.reset();
  }

  // One command message from a second process, as an integration sends it.
  Sent SealSend(int id, const std::string& parameter = {}) {
    Child sender({WindowsPath(SEAL_SEALSEND), "--window", m_workbench, "--timeout", "120", "--id",
                  std::to_string(id), "--param", parameter},
                 m_desktop.Name());
    const RunResult run = sender.Finish();
    return {run.exitCode, OutputLines(run.out), run.err};
  }

  // Sends the command and expects its message result.
  void Expect(int id, const std::string& parameter, int result) {
    const Sent sent = SealSend(id, parameter);
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(sent.out, Strings{"result: " + std::to_string(result)}) << "command " << id;
  }

  // The lines a script line printed: a member's answer "NAME=value", a failure "NAME!..."; none
  // for a member without an answer.
  Strings Do(const std::string& line) {
    m_host->Write(line);
    m_host->Write("get SignWinHandle");  // ends the output of the line
    Strings lines;
    for (;;) {
      const std::string printed = m_host->WaitForLine("");
      if (printed.empty() || printed.rfind("SignWinHandle=", 0) == 0) return lines;
      lines.push_back(printed);
    }
  }

  // What the reader's two windows received since the last call.
  Strings Record() { return Do("record"); }

  // The record once something has arrived: a host command sent from a timer comes after the
  // command message has returned.
  Strings RecordOnceSent() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Strings lines = Record();
    while (lines.empty() && std::chrono::steady_clock::now() < deadline) {
      m_host->Write("wait 20");
      lines = Record();
    }
    return lines;
  }

  Desktop m_desktop{L"scenario-"};
  TempDir m_dir;
  std::unique_ptr<MyStoreKey> m_storeKey;
  std::string m_server, m_base, m_document;
  std::unique_ptr<Child> m_host;
  std::unique_ptr<User> m_user;
  std::string m_workbench;  // SignWinHandle in decimal
};

TEST_F(CommandScenario, OpenSealStampPrintFetchAndUpload) {
  // Open by URL: the workbench downloads the document and asks the reader to open it.
  Expect(3, m_base + "contract.pdf;ignored", 0);
  EXPECT_EQ(Record(), Strings{"command 32793 1"});
  const Strings named = Do("get TempVariable");
  ASSERT_EQ(named.size(), 1u);
  const std::string working = named[0].substr(named[0].find('=') + 1);
  ASSERT_EQ(ReadFile(working), m_document) << working;
  EXPECT_EQ(Do("call LoadPDF \"" + working + "\""), Strings{"LoadPDF=" + working});
  EXPECT_EQ(Do("set PageCount 3"), Strings{});
  Expect(48, "", 3);

  // A QR code placed by the user: the reader is asked once the message has returned, and its
  // FinishSign stamps the code on every page.
  Expect(57, "contract 2026-117;400;800;0", 0);
  EXPECT_EQ(RecordOnceSent(), Strings{"command 32873 1"});
  EXPECT_EQ(Do("call FinishSign 400 800 96 96 1 0"), Strings{});
  EXPECT_EQ(Occurrences(ReadFile(working), "/VQTType 8"), 3);

  // A unit seal on a given page, finished with the seal an earlier BeforeShow chose.
  EXPECT_EQ(Do("call BeforeShow 1 1 0"), Strings{"BeforeShow=0"});
  Expect(21, "1;1;100;700", 0);
  EXPECT_EQ(Record(), Strings{});

  // Page -1: the reader lets the user place it; the command itself added nothing.
  Expect(21, "1;-1;0;0", 1);
  EXPECT_EQ(Record(), Strings{"command 32849 1"});
  EXPECT_EQ(Do("call BeforeShow 1 -1 0"), Strings{"BeforeShow=0"});
  EXPECT_EQ(Do("call FinishSign 300 600 0 0 2 0"), Strings{});

  // Page allocation with the personal signature: at the left edge, 500 points up.
  EXPECT_EQ(Do("call BeforeShow 2 1 0"), Strings{"BeforeShow=0"});
  Expect(24, "2;0;1;500;;someone;P001", 0);
  EXPECT_EQ(Record(), Strings{});
  EXPECT_EQ(m_user->Choices(), 3);

  // Directly with a given seal (its code matters to server seals only): page 3. The code that
  // command 24 left selects the seal until the next command message: no chooser.
  EXPECT_EQ(Do("call BeforeShow 2 1 0"), Strings{"BeforeShow=0"});
  Expect(23, ";2;3;200;300;S1", 0);
  EXPECT_EQ(Record(), Strings{});
  EXPECT_EQ(m_user->Choices(), 3);
  Expect(55, "0", 4);  // signatures in the file
  Expect(55, "1", 4);  // seals added since the workbench started

  // The reader asks which kind of seal is pending: a text comment placed by the reader is 9001.
  Expect(56, "", 0);
  Expect(21, "7;-1;0;0", 1);
  Expect(56, "", 0);
  EXPECT_EQ(Record(), (Strings{"command 9000 1", "command 32870 1", "command 9001 1"}));

  // Two copies allowed; the reader prints one.
  EXPECT_EQ(Do("printed 1"), Strings{});
  Expect(6, "2;1", 1);
  EXPECT_EQ(Record(), Strings{"command 32799 1"});
  EXPECT_EQ(Do("get AllowPrintNumber"), Strings{"AllowPrintNumber=2"});

  // The document as Base64 text, to the reader's form, in lines of 76 characters.
  const std::string sealed = ReadFile(working);
  Expect(9, "", 0);
  const Strings reply = Record();
  ASSERT_GE(reply.size(), 2u);
  const std::string head = "reply <r id=\"2\"><m>", tail = "</m></r>";
  ASSERT_EQ(reply.front().rfind(head, 0), 0u) << reply.front();
  ASSERT_EQ(reply.back().substr(reply.back().size() - std::min(reply.back().size(), tail.size())),
            tail);
  // The host prints the reply's CR LF as it stands, and its own line end after it.
  std::string text;
  for (size_t i = 0; i < reply.size(); ++i) {
    std::string line = reply[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (i + 1 < reply.size() && line.size() != (i == 0 ? head.size() : 0) + 76)
      ADD_FAILURE() << "line " << i << " has " << line.size() << " characters";
    text += line;
  }
  text = text.substr(head.size(), text.size() - head.size() - tail.size());
  EXPECT_EQ(engine::DecodeText(text), sealed);

  // Uploaded to the server as it stands.
  Expect(4, m_base + "contract-sealed.pdf", 0);
  EXPECT_EQ(Record(), Strings{});
  EXPECT_EQ(ReadFile(m_server + "/uploads/contract-sealed.pdf"), sealed);
  // The upload's request line and its headers (indented) from the server's log.
  const std::string requests = ReadFile(m_server + "/requests.log");
  const size_t post = requests.rfind("POST /documents/contract-sealed.pdf HTTP/1.0\n");
  ASSERT_NE(post, std::string::npos) << requests;
  Strings headers;
  for (const std::string& line : OutputLines(requests.substr(post))) {
    if (!headers.empty() && line.rfind("  ", 0) != 0) break;
    headers.push_back(line);
  }
  for (const char* header :
       {"  Content-Type: application/octet-stream", "  User-Agent: Mozilla/4.0 (compatible; ICS)"})
    EXPECT_NE(std::find(headers.begin(), headers.end(), header), headers.end()) << header;

  // The original, then one incremental update for the QR code and one for each seal.
  EXPECT_EQ(sealed.substr(0, m_document.size()), m_document);
  EXPECT_EQ(Occurrences(sealed, "%%EOF"), 6);
  if (const char* out = std::getenv("SEAL_SCENARIO_OUT"))
    WriteFile((fs::path(out) / "scenario.pdf").string(), sealed);
}

}  // namespace
}  // namespace seal::test
