// SealSend.exe against a workbench in the reader host: commands and replies from another
// process, hostile messages answered by the failure rule, and the tool's own errors. The host
// and the tool run on a desktop of their own, so that workbenches of other test programs
// running at the same time stay out of sight.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "copdf_fixture.h"
#include "desktop_child.h"
#include "signing_fixture.h"
#include "test_util.h"
#include "winsupport/win.h"
#include "workbench/resource_ids.h"

namespace seal::test {
namespace {

std::string SealSendPath() { return WindowsPath(SEAL_SEALSEND); }

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The message windows of a thread: each one's text is read once and its OK button pressed.
struct DialogSearch {
  std::set<HWND>& closed;
  std::vector<std::string>& shown;
};

// A named stdcall function: a lambda does not convert to one on x86.
BOOL CALLBACK CloseMessageWindow(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<DialogSearch*>(data);
  wchar_t kind[32];
  GetClassNameW(window, kind, 32);
  // Visible or not: under Wine on a desktop of its own, a reader's second message window
  // stays hidden, since its modal loop never finds the queue empty.
  if (std::wcscmp(kind, L"#32770") != 0 || search.closed.count(window)) return TRUE;
  wchar_t text[4096];
  const UINT n = GetDlgItemTextW(window, IDC_MESSAGE_TEXT, text, 4096);
  if (n == 0) return TRUE;  // not filled in yet
  search.shown.push_back(win::Ansi(std::wstring(text, n)));
  search.closed.insert(window);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
  return TRUE;
}

struct Answer {
  RunResult run;
  std::vector<std::string> shown;  // texts of the message windows the workbench showed
};

class SealSendTest : public ::testing::Test {
 protected:
  explicit SealSendTest(bool ownDesktop = true) : m_desktop(L"sealsend-", ownDesktop) {}

  void SetUp() override {
    ASSERT_TRUE(m_desktop.Get()) << "CreateDesktop failed: " << GetLastError();
    m_working = m_folder.File("working.pdf");
    CopySample(m_working);
    m_host = std::make_unique<Child>(std::vector<std::string>{ReaderHostPath()}, m_desktop.Name());
    m_host->Write("set AppHandle $app");
    m_host->Write("set ActiveFormHandle $form");
    m_host->Write("call LoadPDF \"" + m_working + "\"");
    m_host->Write("set PageCount 7");
    m_host->Write("get SignWinHandle");
    const std::string line = m_host->WaitForLine("SignWinHandle=");
    ASSERT_FALSE(line.empty()) << "the reader host did not start";
    m_workbench = line.substr(line.find('=') + 1);
    m_hostThread =
        GetWindowThreadProcessId(static_cast<HWND>(LongToHandle(std::stol(m_workbench))), nullptr);
    ASSERT_NE(m_hostThread, 0u);
    Record();  // the reply to ActiveFormHandle
  }
  void TearDown() override {
    if (m_host) m_host->Finish();
  }

  // SealSend with args on the host's desktop; the message windows the workbench shows meanwhile
  // are read and closed as a user would.
  Answer SealSend(std::vector<std::string> args) {
    args.insert(args.begin(), SealSendPath());
    Answer answer;
    std::atomic<bool> done = false;
    std::thread sender([&] {
      Child child(args, m_desktop.Name());
      answer.run = child.Finish();
      done = true;
    });
    // Windows of another desktop are listed only from a thread on that desktop.
    std::thread closer([&] {
      SetThreadDesktop(m_desktop.Get());
      std::set<HWND> closed;
      while (!done) {
        DialogSearch search{closed, answer.shown};
        EnumThreadWindows(m_hostThread, &CloseMessageWindow, reinterpret_cast<LPARAM>(&search));
        Sleep(10);
      }
    });
    sender.join();
    closer.join();
    return answer;
  }

  // What the host's two windows received since the last call.
  std::vector<std::string> Record() {
    m_host->Write("record");
    m_host->Write("get SignWinHandle");  // ends the record
    std::vector<std::string> lines;
    for (;;) {
      const std::string line = m_host->WaitForLine("");
      if (line.empty() || line.rfind("SignWinHandle=", 0) == 0) return lines;
      lines.push_back(line);
    }
  }

  Desktop m_desktop;
  TempDir m_folder;
  std::string m_working;
  std::unique_ptr<Child> m_host;
  std::string m_workbench;  // SignWinHandle in decimal
  DWORD m_hostThread = 0;
};

std::vector<std::string> Lines(const RunResult& run) { return OutputLines(run.out); }

TEST_F(SealSendTest, SendsToTheWorkbenchItFindsOrIsGiven) {
  // Found by its window class, and named by handle.
  for (const std::vector<std::string>& where :
       {std::vector<std::string>{}, std::vector<std::string>{"--window", m_workbench}}) {
    std::vector<std::string> args = where;
    args.insert(args.end(), {"--id", "48"});
    const Answer answer = SealSend(args);
    EXPECT_EQ(answer.run.exitCode, 0) << answer.run.err;
    EXPECT_EQ(Lines(answer.run), std::vector<std::string>{"result: 7"});
    EXPECT_TRUE(answer.shown.empty());
  }
  // The parameter is escaped into the message; the reader is told to show the page.
  Answer answer = SealSend({"--id", "50", "--param", "3"});
  EXPECT_EQ(Lines(answer.run), std::vector<std::string>{"result: 0"});
  EXPECT_EQ(Record(), std::vector<std::string>{"command 32783 1"});
  answer = SealSend({"--id", "1", "--param", "C:\\a<b>&c;d.pdf"});
  EXPECT_EQ(Lines(answer.run), std::vector<std::string>{"result: 0"}) << answer.run.err;
  EXPECT_EQ(Record(), std::vector<std::string>{"command 32793 1"});
  m_host->Write("get TempVariable");
  EXPECT_EQ(m_host->WaitForLine("TempVariable="), "TempVariable=C:\\a<b>&c;d.pdf");
  // Replies go to the reader's active form, not to the sender.
  answer = SealSend({"--xml", "<c id=\"29\"><m/></c>"});
  EXPECT_EQ(Lines(answer.run), std::vector<std::string>{"result: 0"});
  EXPECT_EQ(Record(), std::vector<std::string>{"reply <r id=\"2\"><m>1</m></r>"});
}

TEST_F(SealSendTest, ReceivesRepliesOnceTheReaderNamesItsWindow) {
  auto sender = std::make_unique<Child>(
      std::vector<std::string>{SealSendPath(), "--listen", "--timeout", "60", "--id", "51"},
      m_desktop.Name());
  const std::string line = sender->WaitForLine("window: ");
  ASSERT_FALSE(line.empty());
  m_host->Write("set SourceFileName \"contract 7.pdf\"");
  m_host->Write("set ActiveFormHandle " + line.substr(8));
  const RunResult run = sender->Finish();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(OutputLines(run.out),
            (std::vector<std::string>{line, "result: 0",
                                      "reply: <r id=\"1\"><m>" + m_workbench + "</m></r>",
                                      "reply: <r id=\"2\"><m>contract 7.pdf</m></r>"}));
  m_host->Write("set ActiveFormHandle $form");
  EXPECT_EQ(Record().size(), 1u);  // the reader's form has its address again

  // Nobody names it: nothing found.
  Child lonely({SealSendPath(), "--listen", "--timeout", "1", "--id", "29"}, m_desktop.Name());
  const RunResult alone = lonely.Finish();
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_NE(alone.err.find("no workbench named this window"), std::string::npos) << alone.err;
}

// On the default desktop: under Wine, a reader host on a desktop of its own hangs while it
// creates its second message window. Commands go to the host's workbench by handle, so that
// other workbenches on the desktop do not matter.
class SealSendHostileTest : public SealSendTest {
 protected:
  SealSendHostileTest() : SealSendTest(false) {}
};

TEST_F(SealSendHostileTest, MessagesAreAnsweredByTheFailureRule) {
  const std::string working = ReadFile(m_working);
  const std::string laughs =
      "<!DOCTYPE c [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>";
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += "0;";
  // Wine never delivers a WM_COPYDATA of a few megabytes to another process (1 MB arrives, 4 MB
  // does not); Windows takes 10 MB.
  const std::string tenMegabytes(UnderWine() ? (1 << 20) : (10 << 20), '9');
  const struct {
    std::string text;
    std::string shown;                // the start of the message shown; empty: none
    std::vector<std::string> reader;  // what the reader's windows received
  } cases[] = {
      {"not xml at all", "Invalid command message: ", {}},
      {"<c id=\"48\"><m>", "Invalid command message: ", {}},
      // No DTD is read: the entity stays as it is written.
      {laughs + "<c id=\"50\"><m>&lol3;</m></c>", "'&lol3;' is not a valid integer value", {}},
      {"<c id=\"forty-eight\"><m/></c>", "'forty-eight' is not a valid integer value", {}},
      {"<c id=\"99999999999999999999\"><m/></c>",
       "'99999999999999999999' is not a valid integer value",
       {}},
      {"<c id=\"50\"><m>2147483648</m></c>", "'2147483648' is not a valid integer value", {}},
      {"<c id=\"6\"><m></m></c>", "'' is not a valid integer value", {}},
      {"<c id=\"2\"><m>;</m></c>", "List index out of bounds (1)", {}},
      {"<c id=\"14\"><m>maybe</m></c>", "'maybe' is not a valid boolean value", {}},
      // Not greater than the page count: handed to the reader as it stands.
      {"<c id=\"50\"><m>-5</m></c>", "", {"command 32783 1"}},
      // 1,000 items; no copies allowed, so nothing is printed.
      {"<c id=\"6\"><m>" + thousand + "</m></c>", "", {}},
      {"<c id=\"2\"><m>" + m_folder.File("copy.pdf") + ";7;" + thousand + "</m></c>", "", {}},
      {"<c id=\"50\"><m>" + tenMegabytes + "</m></c>",
       "'9999999999999999999999999999999999999999...' is not a valid integer value",
       {}},
      {"<c id=\"53\"><m>" + tenMegabytes + "</m></c>", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    // Large messages travel as files: a command line holds 32,767 characters.
    const std::string file = m_folder.File("message.xml");
    WriteFile(file, c.text);
    const Answer answer = SealSend({"--window", m_workbench, "--file", file, "--timeout", "60"});
    EXPECT_EQ(answer.run.exitCode, 0) << answer.run.err;
    EXPECT_EQ(Lines(answer.run), std::vector<std::string>{"result: 0"});
    if (c.shown.empty()) {
      EXPECT_TRUE(answer.shown.empty()) << answer.shown[0];
    } else {
      ASSERT_EQ(answer.shown.size(), 1u);
      EXPECT_EQ(answer.shown[0].substr(0, c.shown.size()), c.shown);
      EXPECT_LT(answer.shown[0].size(), 200u);
    }
    EXPECT_EQ(Record(), c.reader);
  }
  EXPECT_EQ(ReadFile(m_working), working);
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("copy.pdf")));
  // And the workbench keeps answering.
  const Answer after = SealSend({"--window", m_workbench, "--id", "48"});
  EXPECT_EQ(Lines(after.run), std::vector<std::string>{"result: 7"});
  SealSend({"--window", m_workbench, "--id", "29"});
  EXPECT_EQ(Record(), std::vector<std::string>{"reply <r id=\"2\"><m>1</m></r>"});
}

TEST_F(SealSendTest, ItsOwnErrorsAreClear) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // part of standard error
  } cases[] = {
      {{}, 2, "give exactly one of --id, --xml and --file"},
      {{"--id", "48", "--xml", "<c/>"}, 2, "give exactly one of --id, --xml and --file"},
      {{"--id", "4x8"}, 2, "--id: '4x8' is not a command number"},
      {{"--id", "2147483648"}, 2, "--id: '2147483648' is not a command number"},
      {{"--param", "1"}, 2, "give exactly one"},
      {{"--xml", "<c/>", "--param", "1"}, 2, "--param goes with --id"},
      {{"--id"}, 2, "--id needs a value"},
      {{"--id", "48", "--bogus"}, 2, "unknown argument '--bogus'"},
      {{"--id", "48", "--timeout", "soon"}, 2, "--timeout: 'soon' is not a number in range"},
      {{"--id", "48", "--window", "0"}, 2, "--window: '0' is not a window handle"},
      {{"--id", "48", "--window", "--listen"}, 2, "is not a window handle"},
      {{"--id", "48", "--window", m_workbench, "--listen"}, 2, "exclude each other"},
      {{"--file", m_folder.File("missing.xml")}, 2, "cannot read '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const Answer answer = SealSend(c.args);
    EXPECT_EQ(answer.run.exitCode, c.exitCode);
    EXPECT_NE(answer.run.err.find(c.err), std::string::npos) << answer.run.err;
    EXPECT_EQ(answer.run.err.rfind("SealSend: ", 0), 0u) << answer.run.err;
    EXPECT_TRUE(answer.run.out.empty()) << answer.run.out;
  }
  // A window that is not a workbench: the host's own main window is one.
  m_host->Write("get AppHandle");
  const std::string app = m_host->WaitForLine("AppHandle=").substr(10);
  Answer answer = SealSend({"--window", app, "--id", "48"});
  EXPECT_EQ(answer.run.exitCode, 2);
  EXPECT_NE(answer.run.err.find("window " + app + " is not a workbench window"), std::string::npos)
      << answer.run.err;

  answer = SealSend({"--help"});
  EXPECT_EQ(answer.run.exitCode, 0);
  EXPECT_EQ(answer.run.out.rfind("usage: SealSend", 0), 0u);
  EXPECT_NE(answer.run.out.find("Exit status: 0 sent and answered, 1 no workbench found, 2 error"),
            std::string::npos);
}

TEST_F(SealSendTest, NoWorkbenchOrTwoOfThem) {
  // A second reader on the same desktop: the sender cannot choose.
  Child second({ReaderHostPath()}, m_desktop.Name());
  second.Write("get SignWinHandle");
  ASSERT_FALSE(second.WaitForLine("SignWinHandle=").empty());
  Answer answer = SealSend({"--id", "48"});
  EXPECT_EQ(answer.run.exitCode, 2);
  EXPECT_NE(answer.run.err.find("2 workbenches are running; name one with --window"),
            std::string::npos)
      << answer.run.err;
  second.Finish();
  m_host->Finish();
  m_host.reset();
  answer = SealSend({"--id", "48"});
  EXPECT_EQ(answer.run.exitCode, 1);
  EXPECT_NE(answer.run.err.find("no workbench is running"), std::string::npos) << answer.run.err;
}

}  // namespace
}  // namespace seal::test
