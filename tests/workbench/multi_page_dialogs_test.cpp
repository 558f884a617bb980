// The straddle and multi-page seal dialogs as the user meets them: a second thread finds each
// dialog among this thread's windows, sets its controls by message and presses "确定".
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "thread_dialogs.h"
#include "winsupport/win.h"
#include "workbench/message_window.h"
#include "workbench/multi_page.h"
#include "workbench/resource_ids.h"

namespace seal::workbench {
namespace {

using test::WaitForDialog;
using test::WindowTextOf;

std::wstring Item(HWND dialog, int id) { return WindowTextOf(GetDlgItem(dialog, id)); }
void SetItem(HWND dialog, int id, const wchar_t* text) {
  SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}
void SelectLayout(HWND dialog, int layout) {
  HWND combo = GetDlgItem(dialog, IDC_SEAL_LAYOUT);
  SendMessageW(combo, CB_SETCURSEL, WPARAM(layout), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SEAL_LAYOUT, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}
bool Checked(HWND dialog, int id) {
  return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
// Posted: "确定" may open a message window, which must not block this thread.
void PressOk(HWND dialog) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}
// Reads the message window that opens and closes it.
std::wstring AnswerMessage(DWORD thread) {
  HWND message = WaitForDialog(thread, L"信息");
  if (!message) return L"(no message window)";
  const std::wstring text = Item(message, IDC_MESSAGE_TEXT);
  PostMessageW(message, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(message, IDOK)));
  return text;
}

// A text as the message window shows it: through the process's ANSI code page, which keeps
// Chinese only under a Chinese code page (the run under zh_CN checks the exact texts).
std::wstring Shown(const wchar_t* text) { return win::Wide(win::Ansi(text)); }

// Shows the dialog on this thread while drive() works it from another.
void Drive(const wchar_t* title, const std::function<void(DWORD, HWND)>& drive,
           const std::function<void()>& show) {
  const DWORD thread = GetCurrentThreadId();
  std::thread driver([&] {
    HWND dialog = WaitForDialog(thread, title);
    if (!dialog) {
      ADD_FAILURE() << "no dialog";
      return;
    }
    drive(thread, dialog);
  });
  show();
  driver.join();
}

TEST(MultiPageDialogs, StraddleDialogLimitsByLayoutWarnsAboveTwentyAndCloses) {
  TWin32Ui ui(nullptr);
  TStraddleChoice choice;
  bool chosen = false;
  std::wstring initial, odd, overLimit, again, warning;
  bool unitFirst = false;
  Drive(
      L"骑缝章选项",
      [&](DWORD thread, HWND dialog) {
        unitFirst = Checked(dialog, IDC_SEAL_TYPE_UNIT) && !Checked(dialog, IDC_SEAL_TYPE_PERSONAL);
        initial = Item(dialog, IDC_PAGES_PER_SEAL);
        SelectLayout(dialog, 1);
        odd = Item(dialog, IDC_PAGES_PER_SEAL);
        SetItem(dialog, IDC_PAGES_PER_SEAL, L"16");
        PressOk(dialog);
        overLimit = AnswerMessage(thread);  // the dialog stays open
        SendMessageW(GetDlgItem(dialog, IDC_SEAL_TYPE_PERSONAL), BM_CLICK, 0, 0);
        SelectLayout(dialog, 0);
        again = Item(dialog, IDC_PAGES_PER_SEAL);
        SetItem(dialog, IDC_PAGES_PER_SEAL, L"25");
        PressOk(dialog);
        warning = AnswerMessage(thread);
      },
      [&] { chosen = ui.ChooseStraddle(30, choice); });
  EXPECT_TRUE(unitFirst);
  EXPECT_EQ(initial, L"20");
  EXPECT_EQ(odd, L"15");
  EXPECT_EQ(overLimit, Shown(L"按页面分配印章的数值超出文档奇数页的总页数了！"));
  EXPECT_EQ(again, L"20");
  EXPECT_EQ(warning, Shown(L"如果按每 25 页来显示一个印章，则可能无法在所有的\r\n"
                           L"文档页面中正常显示印章。"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(choice.SealType, 2);
  EXPECT_EQ(choice.PagesPerSeal, 25);
  EXPECT_EQ(choice.Layout, 0);
}

TEST(MultiPageDialogs, MultiPageDialogClosesOnlyWithAPageList) {
  TWin32Ui ui(nullptr);
  TMultiPageChoice choice;
  bool chosen = false;
  std::wstring preset, syntax;
  bool allFirst = false;
  Drive(
      L"多页盖章",
      [&](DWORD thread, HWND dialog) {
        preset = Item(dialog, IDC_PAGE_RANGE_TEXT);
        allFirst = Checked(dialog, IDC_ALL_PAGES) && Checked(dialog, IDC_SEAL_TYPE_UNIT);
        SendMessageW(GetDlgItem(dialog, IDC_PAGE_RANGE), BM_CLICK, 0, 0);
        SetItem(dialog, IDC_PAGE_RANGE_TEXT, L"1,x");
        PressOk(dialog);
        syntax = AnswerMessage(thread);
        SetItem(dialog, IDC_PAGE_RANGE_TEXT, L",,");  // no pages: stays open, says nothing
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        SetItem(dialog, IDC_PAGE_RANGE_TEXT, L"3-1,2,10");
        PressOk(dialog);
      },
      [&] { chosen = ui.ChooseMultiPage(12, choice); });
  EXPECT_EQ(preset, L"1-12");
  EXPECT_TRUE(allFirst);
  EXPECT_EQ(syntax, Shown(L"\r\n页码范围的语法无效。\r\n请输入页码和/或页码范围,用逗号隔开。"
                          L"例如,1,3,5-12。"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(choice.SealType, 1);
  EXPECT_EQ(choice.PageList, "1,10,2,3,");
}

TEST(MultiPageDialogs, CancelChoosesNothing) {
  TWin32Ui ui(nullptr);
  TMultiPageChoice choice;
  bool chosen = true;
  Drive(
      L"多页盖章",
      [](DWORD, HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      },
      [&] { chosen = ui.ChooseMultiPage(5, choice); });
  EXPECT_FALSE(chosen);
  EXPECT_EQ(choice.PageList, "");
}

// A part that is no number fails the operation that showed the dialog, once the dialog is gone.
TEST(MultiPageDialogs, PageListPartWithoutNumberFailsTheCaller) {
  TWin32Ui ui(nullptr);
  TMultiPageChoice choice;
  Drive(
      L"多页盖章",
      [](DWORD, HWND dialog) {
        SendMessageW(GetDlgItem(dialog, IDC_PAGE_RANGE), BM_CLICK, 0, 0);
        SetItem(dialog, IDC_PAGE_RANGE_TEXT, L"-3");
        PressOk(dialog);
      },
      [&] { EXPECT_THROW(ui.ChooseMultiPage(5, choice), EPageListError); });
  EXPECT_EQ(choice.PageList, "");
}

}  // namespace
}  // namespace seal::workbench
