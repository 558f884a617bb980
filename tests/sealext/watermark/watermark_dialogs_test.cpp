// The watermark options and barcode dialogs as Win32 windows, driven from a second thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "thread_dialogs.h"
#include "winsupport/win.h"
#include "workbench/message_window.h"
#include "workbench/watermark.h"
#include "workbench/watermark_ids.h"

namespace seal::workbench {
namespace {

using test::WaitForDialog;
using test::WindowTextOf;

// Reads a control's current text; the tests use it to sample the barcode preview after each
// change.
std::wstring Item(HWND dialog, int id) { return WindowTextOf(GetDlgItem(dialog, id)); }
// A check box ticked or cleared as a click does, and the dialog told so at once.
void Click(HWND dialog, int id) {
  const HWND box = GetDlgItem(dialog, id);
  const bool on = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
  SendMessageW(box, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
  // BM_SETCHECK only flips the box's state without notifying anyone, so BN_CLICKED is sent
  // afterwards. SendMessage waits until the dialog thread has handled it, which means the preview
  // has already been updated when the next line reads it.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}
// WM_SETTEXT is sent rather than posted, so the edit's new text, and whatever the dialog does in
// response, is in place before the caller reads the preview. No notification is sent here beyond
// what the edit control raises by itself.
void Type(HWND dialog, int id, const wchar_t* text) {
  SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}
// Posted rather than sent, so the driver thread does not wait while the dialog closes. Both tests
// use it only as their last step, since the dialog may be gone afterwards.
void Press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Shows the dialog on this thread while drive() works it from another.
void Drive(const wchar_t* title, const std::function<void(HWND)>& drive,
           const std::function<void()>& show) {
  // The id of the thread that will run the modal dialog, which WaitForDialog searches for a window
  // with the given title.
  const DWORD thread = GetCurrentThreadId();
  // The driver captures locals by reference; they stay valid because the join below waits for it
  // before Drive returns.
  std::thread driver([&] {
    HWND dialog = WaitForDialog(thread, title);
    if (!dialog) {
      // ADD_FAILURE rather than ASSERT, because an assertion here would only end this thread and
      // not the test.
      ADD_FAILURE() << "no dialog";
      return;
    }
    drive(dialog);
  });
  // Runs the dialog modally on this thread and returns once it closes, after which the driver is
  // joined.
  show();
  driver.join();
}

TEST(WatermarkDialogs, BarcodePreviewFollowsEveryChange) {
  TWin32Ui ui(nullptr);
  TBarcodeChoice choice;
  choice.DocumentNumberText = "AbCdEf0123";
  // The date is never ticked, so only the time argument "T" ever shows up in the preview.
  const auto text = [](const TBarcodeChoice& c) { return BarcodeText(c, "D", "T"); };
  std::wstring initial, withOwner, renamed, custom;
  bool numberEnabled = true;
  bool chosen = false;
  Drive(
      L"二维条码",
      [&](HWND dialog) {
        initial = Item(dialog, IDC_BARCODE_PREVIEW);
        Click(dialog, IDC_BARCODE_OWNER);
        Click(dialog, IDC_BARCODE_TIME);
        withOwner = Item(dialog, IDC_BARCODE_PREVIEW);
        Type(dialog, IDC_BARCODE_OWNER_TEXT, L"Li");
        renamed = Item(dialog, IDC_BARCODE_PREVIEW);
        Type(dialog, IDC_BARCODE_CUSTOM_TEXT, L"mine");
        Click(dialog, IDC_BARCODE_CUSTOM);
        custom = Item(dialog, IDC_BARCODE_PREVIEW);
        // Read after Custom is ticked, when the test expects the document-number box to be
        // disabled.
        numberEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_BARCODE_NUMBER));
        Click(dialog, IDC_BARCODE_QR);
        Press(dialog, IDOK);
      },
      [&] { chosen = ui.ChooseBarcode(choice, text); });
  EXPECT_TRUE(chosen);
  EXPECT_EQ(initial, L"AbCdEf0123;");
  EXPECT_EQ(withOwner, L"AbCdEf0123;User;T");
  EXPECT_EQ(renamed, L"AbCdEf0123;Li;T");
  EXPECT_EQ(custom, L"mine");
  EXPECT_FALSE(numberEnabled);
  EXPECT_TRUE(choice.Custom && choice.Qr && choice.Owner);
  EXPECT_EQ(choice.CustomText, "mine");
}

TEST(WatermarkDialogs, OptionsOpenWithTheLastChoiceAndCloseOnlyWhenAccepted) {
  TWin32Ui ui(nullptr);
  // Placement 1 and Type 1, which the dialog must show as the automatic and optical buttons.
  TWatermarkChoice choice{1, 1};
  std::vector<int> asked;
  bool automaticShown = false, opticalShown = false, stillOpen = false;
  bool chosen = true;
  Drive(
      L"水印选项",
      [&](HWND dialog) {
        automaticShown = IsDlgButtonChecked(dialog, IDC_WATER_AUTOMATIC) == BST_CHECKED;
        opticalShown = IsDlgButtonChecked(dialog, IDC_WATER_OPTICAL) == BST_CHECKED;
        // Sent synchronously, so the refusal has been handled before visibility is checked. The
        // accept callback turns down type 1, so the dialog must stay open.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));  // refused
        stillOpen = IsWindowVisible(dialog);
        CheckRadioButton(dialog, IDC_WATER_MANUAL, IDC_WATER_AUTOMATIC, IDC_WATER_MANUAL);
        CheckRadioButton(dialog, IDC_WATER_DIGITAL, IDC_WATER_OPTICAL, IDC_WATER_DIGITAL);
        Press(dialog, IDOK);
      },
      [&] {
        // Records each type the dialog asks about and accepts only type 0. The first OK asks about
        // optical (1) and is refused; the second asks about digital (0), giving {1, 0}.
        chosen = ui.ChooseWatermark(choice, [&](int type) {
          asked.push_back(type);
          return type == 0;
        });
      });
  EXPECT_TRUE(automaticShown && opticalShown && stillOpen);
  EXPECT_EQ(asked, (std::vector<int>{1, 0}));
  EXPECT_TRUE(chosen);
  EXPECT_EQ(choice.Placement, 0);
  EXPECT_EQ(choice.Type, 0);
}

}  // namespace
}  // namespace seal::workbench
