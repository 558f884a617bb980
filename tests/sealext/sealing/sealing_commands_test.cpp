// Sealing started by command messages: the reader placing a seal on request, finishes with the
// prepared picture, page allocation, text comments and the key check, each answering with
// whether it added its seal.
#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "sealing_fixture.h"
#include "winsupport/win.h"

namespace seal::test {
namespace {

using Strings = std::vector<std::string>;

// The reader's window: records host commands and, for a placement, does what the reader does:
// BeforeShow, then FinishSign where the user clicks.
class ReaderWindow {
 public:
  explicit ReaderWindow(workbench::TfrmPDF& form) : m_form(form) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SealingTestReader";
    RegisterClassExW(&windowClass);
    m_window.Reset(CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                   nullptr, nullptr, windowClass.hInstance, nullptr));
    SetWindowLongPtrW(m_window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    form.AppHandle = HandleToLong(m_window.Get());
  }
  Strings commands;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ReaderWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != WM_COMMAND || !self) return DefWindowProcW(window, message, wParam, lParam);
    self->commands.push_back(std::to_string(wParam) + " " + std::to_string(lParam));
    if (wParam == 32849 || wParam == 32850) {
      if (self->m_form.BeforeShow(wParam == 32849 ? 1 : 2, 0) == 0)
        self->m_form.FinishSign(100, 700, 0, 0, 1);
    }
    return 0;
  }
  workbench::TfrmPDF& m_form;
  win::UniqueWindow m_window;
};

class SealingCommandTest : public SealingTest {
 protected:
  LRESULT Command(int id, const std::string& parameter) {
    std::string text = "<r id=\"" + std::to_string(id) + "\"><m>" + parameter + "</m></r>";
    COPYDATASTRUCT data{0, DWORD(text.size() + 1), text.data()};
    return form->HandleCommandMessage(&data);
  }
  void Prepare(int32_t signType, const char* code) {
    form->SealCode = code;
    ASSERT_EQ(form->BeforeShow(signType, 0), 0);
  }
};

TEST_F(SealingCommandTest, PlacementsAndFinishesOfCommands21And22) {
  ReaderWindow reader(*form);
  // The reader places the seal the code names, before the command returns.
  EXPECT_EQ(Command(22, ";-1;0;0;1;;;U001"), 0);
  EXPECT_EQ(reader.commands, Strings{"32849 1"});
  EXPECT_FALSE(form->Busy);

  // A finish on a given page uses what an earlier preparation left.
  Prepare(1, "U001");
  EXPECT_EQ(Command(21, "1;2;300;500"), 0);
  // Nothing prepared any more: the finish fails and says so.
  EXPECT_EQ(Command(21, "1;2;300;500"), 1);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].find(win::Ansi(L"\r\n由于意外错误，盖章无法继续。")), 0u);

  // A personal signature placed by the reader through the seal chooser.
  std::thread chooser = AnswerSealChooser(GetCurrentThreadId(), true);
  EXPECT_EQ(Command(21, "2;-1;0;0"), 0);
  chooser.join();
  // A text comment's placement is the reader's; page 0 asks for nothing.
  EXPECT_EQ(Command(21, "7;-1;0;0"), 1);
  EXPECT_EQ(Command(21, "1;0;0;0"), 1);
  EXPECT_EQ(reader.commands, (Strings{"32849 1", "32850 1", "32870 1"}));

  const auto seals = Seals();
  ASSERT_EQ(seals.size(), 3u);
  for (const auto& seal : seals) EXPECT_TRUE(seal.valid);
  EXPECT_EQ(Rects(), (Strings{"100 670 145 700", "300 470 345 500", "100 688 124 700"}));
  KeepFor("commands.pdf");
}

TEST_F(SealingCommandTest, PageAllocationSealsAtTheLeftEdge) {
  Prepare(2, "P001");
  // Three pages per seal is within ten pages; no message.
  EXPECT_EQ(Command(24, "2;0;3;700;;someone;P001"), 0);
  EXPECT_EQ(form->LoginName, "someone");
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_FALSE(form->Busy);
  // An allocation past the odd pages is reported, and the seal is still placed.
  Prepare(2, "P001");
  EXPECT_EQ(Command(24, "2;1;6;600;;someone;P001"), 0);
  EXPECT_EQ(ui->messages, Strings{win::Ansi(L"按页面分配印章的数值无效！")});
  // The last success is not this command's: nothing prepared, nothing added.
  ui->messages.clear();
  EXPECT_EQ(Command(24, "2;0;3;500;;someone;P001"), 1);

  const auto seals = Seals();
  ASSERT_EQ(seals.size(), 2u);
  EXPECT_TRUE(seals[0].valid && seals[0].operationKind == 2);
  EXPECT_EQ(Rects(), (Strings{"0 688 24 700", "0 588 24 600"}));
}

TEST_F(SealingCommandTest, TextCommentOnPageOneOrThePagesTheReaderAsks) {
  ReaderWindow reader(*form);
  // The reader wrote the comment's picture; its size is the one last given.
  WriteFile(form->SealImage, SolidBmp(40, 20, 96, {0, 120, 0}));
  form->SealWidth = 50;
  form->SealHeight = 20;
  EXPECT_EQ(Command(27, "7;3,4;100;600;C1"), 0);
  EXPECT_EQ(form->SealPageNo, 1);
  const auto seals = Seals();
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_TRUE(seals[0].valid && seals[0].operationKind == 7);
  EXPECT_EQ(Rects(), Strings{"100 580 150 600"});

  EXPECT_EQ(Command(27, "7;;100;600;C1"), 1);
  EXPECT_EQ(reader.commands, Strings{"32874 1"});
}

TEST_F(SealingCommandTest, NoKeyNoSealing) {
  ReaderWindow reader(*form);
  const std::string emptyKey = FullPath(dir.File("empty"));
  std::filesystem::create_directory(emptyKey);
  UseSoftKey(emptyKey, kTestProvider);
  const std::string unit = win::Ansi(L"\r\n请先插入包含电子印章的 USB 卡！");
  const std::string sign = win::Ansi(L"\r\n请先插入包含电子签章的 USB 卡！");
  struct Case {
    int id;
    const char* parameter;
    std::string message;
  };
  for (const Case& c : {Case{21, "1;-1;0;0", unit}, Case{22, ";-1;0;0;1;;;U001", sign},
                        Case{23, ";1;1;0;0;S1", sign}, Case{24, "1;0;3;700;;x;U001", sign},
                        Case{27, "7;1;0;0;C1", sign}}) {
    ui->messages.clear();
    EXPECT_EQ(Command(c.id, c.parameter), 1) << c.id;
    EXPECT_EQ(ui->messages, Strings{c.message}) << c.id;
  }
  // Without a document nothing is asked of the key at all.
  form->Close();
  ui->messages.clear();
  EXPECT_EQ(Command(21, "1;-1;0;0"), 1);
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_TRUE(reader.commands.empty());
  EXPECT_TRUE(Unchanged());
}

}  // namespace
}  // namespace seal::test
